#pragma once
// What a nested function's register program reads its arguments through: the call node and
// the setting in which the tree entry met it. Built by the entry on its own frame for one run
// and alive only while the run lasts; it owns nothing.

#include <cstdint>
#include <vector>

namespace math {

class Bytecode;
class Context;
class Data_set_view;
class Expression;
struct View_row;
template <class T>
class Value_stack;

struct Call_frame {
  // The f_ node; its child k is argument k of the function.
  const Expression* call = nullptr;
  const Data_set_view* view = nullptr;
  std::int32_t series = 0;
  const std::int32_t* row = nullptr;
  // The caller's variable source, context and programs: arguments are evaluated in the
  // caller's setting, not the function's.
  const View_row* source = nullptr;
  const Context* context = nullptr;
  const std::vector<Bytecode>* functions = nullptr;
  Value_stack<double>* stack = nullptr;
};

}  // namespace math
