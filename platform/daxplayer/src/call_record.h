// The record of core calls made from outside the core's own threads, and the mark that
// tells those threads apart. Any thread: the record is locked, the mark is per thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace dax {

// Marks the calling thread as one of the core's (message loops, bursts).
void mark_core_thread();
bool on_core_thread();

// Builds the argument text of one call: arguments joined by ",". The record keeps the
// texts as they came; the echo on stderr masks the credentials of those added as a url
// or an option's value, by the module's rules of what a credential is.
class CallArgs {
 public:
  CallArgs &i(long long v);
  CallArgs &f(double v);
  CallArgs &b(bool v);
  CallArgs &s(const char *v);
  CallArgs &p(const void *v);
  CallArgs &url(const char *v);
  CallArgs &option_value(const char *name, const char *v);
  const std::string &text() const { return text_; }
  std::string echo_text() const;

 private:
  struct Masked {
    size_t start;
    size_t end;
    int mode;
  };
  void sep();
  CallArgs &masked(const char *v, int mode);
  std::string text_;
  std::vector<Masked> masked_;
};

// Whether calls are recorded: yes, unless DAX_CALL_RECORD=off was set when the core was
// loaded (the benchmarks, which measure the module and not the record). Every core call
// asks, so it is a plain read of what the load found.
extern bool g_call_record_on;
inline bool call_record_on() { return g_call_record_on; }

// Appends the call unless the calling thread is the core's own or the record is off.
void record_call(int player_id, const char *name, const CallArgs &args);
void record_call(int player_id, const char *name);

size_t call_count();
int call_get(size_t index, int *player_id, char *name, size_t name_size, char *args, size_t args_size);
void call_reset();

}  // namespace dax
