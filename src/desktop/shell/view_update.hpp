#pragma once
// The interface's refresh counter. Filling widgets from the project or the settings changes
// them just as a user does, so every refresh raises this counter for the length of its work,
// and every handler of a user's widget edit returns at once while it is above zero.

// Zero while no refresh runs. Interface thread only.
extern int viewUpdateDepth;

// Raises viewUpdateDepth for its lifetime, so that every way out of a refresh, an exception
// included, lowers it again.
class ViewUpdateGuard {
 public:
  ViewUpdateGuard() { ++viewUpdateDepth; }
  ~ViewUpdateGuard() { --viewUpdateDepth; }
  ViewUpdateGuard(const ViewUpdateGuard&) = delete;
  ViewUpdateGuard& operator=(const ViewUpdateGuard&) = delete;
};
