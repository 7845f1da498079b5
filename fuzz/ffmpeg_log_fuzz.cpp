// The FFmpeg log callback fed arbitrary message texts, always as the argument of "%s",
// each line checked against libavutil's own formatter and the shared line-start flag
// mirrored across the calls of one input. A message holding credentials (a url's
// password, an Authorization value) is forwarded masked: its line keeps the formatter's
// head, and none of the masked bytes ends it.
//
// Each call: a control byte (low 3 bits: the context; bit 3: stretch the text), then for
// a stretched text a 16-bit multiplier, then a length byte and that many text bytes.
// Stretching repeats the text to reach past the 65535-byte message limit.
#include <hilog/log_capture.h>

#include <string>
#include <vector>

#include "fuzz_input.h"
#include "log_records.h"
#include "utils/ffmpeg/custom_ffmpeg_log.h"
#include "utils/text/secret_mask.h"

namespace {

const char *ctx_name(void *) { return "ctx"; }
const char *parent_name(void *) { return "parent"; }
const char *long_name(void *) {
  static const std::string name(1500, 'n');
  return name.c_str();
}

const AVClass kParent = test_log_class("parent", parent_name, false);
const AVClass kChild = test_log_class("ctx", ctx_name, true);
const AVClass kPlain = test_log_class("ctx", ctx_name, false);
const AVClass kLong = test_log_class("long", long_name, true);

TestLogContext g_parent{&kParent, 0, nullptr};
TestLogContext g_classless{nullptr, 0, nullptr};
TestLogContext g_ctx[] = {
    {&kChild, 0, &g_parent}, {&kChild, 0, nullptr},  {&kChild, 0, &g_classless},
    {&kPlain, 0, &g_parent}, {&kLong, 0, &g_parent}, {&kLong, 0, nullptr},
};
constexpr size_t kContexts = sizeof g_ctx / sizeof g_ctx[0];

// The callback's flag as libavutil's formatter sees it; it carries over between inputs
// just like the callback's own.
int g_reference_prefix = 1;
std::vector<char> g_line(140000);

// The reference line for av_log(ctx, level, "%s", msg).
std::string reference(void *ctx, int level, ...) {
  va_list ap;
  va_start(ap, level);
  av_log_format_line2(ctx, level, "%s", ap, g_line.data(), static_cast<int>(g_line.size()), &g_reference_prefix);
  va_end(ap);
  return std::string("[FFmpeg] ") + g_line.data();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  av_log_set_flags(0);
  open_custom_ffmpeg_log_print();
  ohos_log_set_capacity(4);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzInput in(data, size);
  static const int kLevels[] = {AV_LOG_PANIC, AV_LOG_ERROR, AV_LOG_INFO, AV_LOG_DEBUG, AV_LOG_TRACE};
  for (int call = 0; !in.empty() && call < 64; call++) {
    uint8_t control = in.byte();
    size_t c = control & 7;
    void *ctx = c < kContexts ? &g_ctx[c] : nullptr;
    int level = kLevels[(control >> 4) % 5];
    size_t times = (control & 8) ? in.u16() % 1200 + 1 : 1;
    const uint8_t *bytes = nullptr;
    size_t n = in.take(in.byte(), &bytes);
    std::string piece(reinterpret_cast<const char *>(bytes), n);
    std::string msg;
    for (size_t i = 0; i < times && msg.size() < 70000; i++) msg += piece;

    std::string want = reference(ctx, level, msg.c_str());
    ohos_log_clear();
    av_log(ctx, level, "%s", msg.c_str());
    std::vector<LogRecord> records = log_records();
    FUZZ_CHECK(records.size() == 1);
    FUZZ_CHECK(records[0].prio == 4);
    FUZZ_CHECK(records[0].tag == "davarozod");
    // The message as the callback holds it: up to a NUL, cut at the message limit.
    const std::string held = std::string(msg.c_str()).substr(0, 65535);
    DaxSecretSpan span;
    if (!dax_secret_next(held.data(), held.size(), 0, DAX_SECRET_LINE, &span)) {
      FUZZ_CHECK(records[0].text == want);
    } else {
      const size_t head = want.size() - held.size();
      FUZZ_CHECK(records[0].text.compare(0, head, want, 0, head) == 0);
      FUZZ_CHECK(records[0].text.find(DAX_SECRET_MASK, head) != std::string::npos);
    }
  }
  return 0;
}
