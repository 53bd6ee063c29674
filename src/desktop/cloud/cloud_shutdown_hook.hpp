#pragma once
// What turns the account's cloud servers off: the main window's shutdownCloudInstances, which
// asks the user first. Code that must end the cloud without knowing the window (a cloud search
// that reached its hour limit) holds this hook.

class CloudShutdownHook {
 public:
  virtual ~CloudShutdownHook() = default;
  // Asks whether to stop every search and shut the cloud down now and, when the user agrees,
  // stops the account's cloud instances.
  virtual void shutdownCloudInstances() = 0;
};
