#pragma once
// Build constants of the installation: where the program's help and the cloud provider's
// account pages live. They are not user options. The build also writes the first two into the
// main window's form (cmake/MainWindowForm.cmake reads them from this file), so each value
// stays a plain literal on one line of its own, free of the characters & < > " '.

// The help ships inside the program (desktop/shell/help_pages.hpp shows the pages).
inline constexpr char helpBaseUrl[] = "help:/";
inline constexpr char cloudAccountActivityUrl[] = "https://console.aws.amazon.com/billing/home#/bills";

// The feature code that opens the options' hidden groups, kept only as a salted SHA-256 so
// that the code itself is nowhere in the program: hex of SHA-256(salt + code).
inline constexpr char featureCodeSalt[] = "plexadyne-feature-code:";
inline constexpr char featureCodeSha256[] = "34bdb825190f59a2b823304783d7d8218c2d62f267605e68796fd52bd5441c5e";

// The provider's subscription page of the cloud product (used when a product names none), its
// security-credentials page and its console page of the account's instances.
inline constexpr char cloudProductSubscriptionUrl[] = "https://aws.amazon.com/marketplace/";
inline constexpr char cloudSecurityCredentialsUrl[] = "https://console.aws.amazon.com/iam/home#security_credential";
inline constexpr char cloudInstanceConsoleUrl[] = "https://console.aws.amazon.com/ec2/home#Instances";
