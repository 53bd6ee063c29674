# Every dependency comes from the distribution's packages (scripts/install-deps).

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS serialization iostreams filesystem date_time thread system locale regex)
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(Eigen3 3.4 REQUIRED NO_MODULE)
find_package(PkgConfig REQUIRED)
pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
# The deterministic vectorised elementary functions (libsleef-dev).
pkg_check_modules(SLEEF REQUIRED IMPORTED_TARGET sleef)
# The desktop's secret store: the Secret Service of the session (libsecret-1-dev).
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
# Saved reports in PostScript: Qt 6 prints only PDF, which Poppler's Qt 6 binding converts
# (libpoppler-qt6-dev).
pkg_check_modules(POPPLER_QT6 REQUIRED IMPORTED_TARGET poppler-qt6)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)

# Only the desktop library and the program link Qt; the core libraries stay free of it.
find_package(Qt6 6.2 REQUIRED COMPONENTS Core Gui Widgets Multimedia PrintSupport Test)
