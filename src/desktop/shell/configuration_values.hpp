#pragma once
// Build constants of the installation: where the program's help, web site, blog and the cloud
// provider's account pages live. They are not user options. The build also writes the first
// four into the main window's form (cmake/MainWindowForm.cmake reads them from this file), so
// each value stays a plain literal on one line of its own, free of the characters & < > " '.

inline constexpr char helpBaseUrl[] = "https://help.halvoran.example/";
inline constexpr char websiteBaseUrl[] = "https://www.halvoran.example/";
inline constexpr char blogUrl[] = "https://blog.halvoran.example/";
inline constexpr char cloudAccountActivityUrl[] = "https://console.aws.amazon.com/billing/home#/bills";
