/* The script methods and their table. Every argument arrives as a script string, is read
 * into text and converted here; the binding is found again from the call's receiver.
 * Script thread only. */
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "davarozod_napi.h"
#include "davarozod_napi_env_players.h"
#include "davarozod_napi_proxy.h"
#include "utils/hashmap/data_struct.h"
#include "utils/napi/napi_method_row.h"
#include "utils/napi/napi_utils.h"
#include "utils/ohoslog/ohos_log.h"
#include "utils/text/secret_mask.h"

namespace {

using Util = NapiUtil;

/* The call's first N arguments as texts, in position order, each in a buffer of
 * STR_DEFAULT_SIZE bytes on the method's stack. Missing arguments and values that are not
 * strings give the empty text; extra arguments are ignored. */
template <size_t N>
struct ArgTexts {
  ArgTexts(napi_env env, napi_callback_info info) {
    size_t argc = N;
    napi_value args[N] = {nullptr};
    (void)napi_get_cb_info(env, info, &argc, args, nullptr, nullptr);
    for (size_t i = 0; i < N; i++) Util::JsValueToText(env, args[i], text[i], sizeof text[i]);
  }
  char *operator[](size_t i) { return text[i]; }

  char text[N][STR_DEFAULT_SIZE];
};

/* The proxy of the call's receiver's binding; the empty id's when it carries no
 * XComponent. */
DAVArozodNapiProxy *proxyOf(napi_env env, napi_callback_info info) {
  return DAVArozodNapi::bindingOfCall(env, info)->davArozodNapiProxy_;
}

napi_value makeString(napi_env env, const char *text) {
  napi_value result = nullptr;
  if (text != nullptr) {
    (void)napi_create_string_utf8(env, text, NAPI_AUTO_LENGTH, &result);
  }
  return result;
}

/* A report value as the report text carries it: '%' and ';' percent-encoded, so that a
 * value (a media file's tag, for one) can neither end its entry nor start another, and a
 * reader gets it back with decodeURIComponent. */
void appendReportValue(std::string &text, const char *value) {
  const char *run = value;
  for (const char *c = value;; ++c) {
    if (*c == '\0') {
      text.append(run, static_cast<size_t>(c - run));
      return;
    }
    if (*c == '%' || *c == ';') {
      text.append(run, static_cast<size_t>(c - run)).append(*c == '%' ? "%25" : "%3B", 3);
      run = c + 1;
    }
  }
}

/* The text with its credentials (as `mode` finds them) replaced by "***", for the log
 * only: the core gets the text as it is. */
std::string masked(const char *text, int mode) {
  const size_t len = std::strlen(text);
  std::string out(dax_secret_mask(text, len, mode, nullptr, 0), '\0');
  (void)dax_secret_mask(text, len, mode, &out[0], out.size() + 1);
  return out;
}

/* An option's value as its detail line shows it. */
std::string maskedOption(const char *name, const char *value) { return masked(value, dax_secret_option_mode(name)); }

}  // namespace

napi_value DAVArozodNapi::setDataSource(napi_env env, napi_callback_info info) {
  LOGI("napi-->setDataSource");
  ArgTexts<PARAM_COUNT_1> args(env, info);
  LOGI("napi-->setDataSource-->url:%s", masked(args[INDEX_0], DAX_SECRET_URL).c_str());
  // The binding's id_ is the id the lookup found: the registry keys each binding by it.
  DAVArozodNapi *binding = bindingOfCall(env, info);
  binding->davArozodNapiProxy_->TavMediaPlayer_setDataSource(args[INDEX_0]);
  LOGI("napi-->setDataSource end id->%s", binding->id_.c_str());
  return nullptr;
}

napi_value DAVArozodNapi::setOption(napi_env env, napi_callback_info info) {
  LOGI("napi-->setOption");
  ArgTexts<PARAM_COUNT_3> args(env, info);
  // The log shows the very value the core gets: one conversion serves both.
  int32_t category = Util::StringToInt(args[INDEX_0]);
  LOGI("napi-->setOption-->category:%d,key:%s,value:%s", category, args[INDEX_1],
       maskedOption(args[INDEX_1], args[INDEX_2]).c_str());
  proxyOf(env, info)->TavMediaPlayer_setOption(category, args[INDEX_1], args[INDEX_2]);
  return nullptr;
}

napi_value DAVArozodNapi::setOptionLong(napi_env env, napi_callback_info info) {
  LOGI("napi-->setOptionLong");
  ArgTexts<PARAM_COUNT_3> args(env, info);
  int32_t category = Util::StringToInt(args[INDEX_0]);
  LOGI("napi-->setOptionLong-->category:%d,key:%s,value:%s", category, args[INDEX_1],
       maskedOption(args[INDEX_1], args[INDEX_2]).c_str());
  proxyOf(env, info)->TavMediaPlayer_setOptionLong(category, args[INDEX_1],
                                                   static_cast<int64_t>(Util::StringToInt(args[INDEX_2])));
  return nullptr;
}

napi_value DAVArozodNapi::prepareAsync(napi_env env, napi_callback_info info) {
  LOGI("napi-->prepareAsync");
  proxyOf(env, info)->TavMediaPlayer_prepareAsync();
  return nullptr;
}

napi_value DAVArozodNapi::start(napi_env env, napi_callback_info info) {
  LOGI("napi-->start");
  proxyOf(env, info)->TavMediaPlayer_start();
  return nullptr;
}

napi_value DAVArozodNapi::stop(napi_env env, napi_callback_info info) {
  LOGI("napi-->stop");
  proxyOf(env, info)->TavMediaPlayer_stop();
  return nullptr;
}

napi_value DAVArozodNapi::pause(napi_env env, napi_callback_info info) {
  LOGI("napi-->pause");
  proxyOf(env, info)->TavMediaPlayer_pause();
  return nullptr;
}

napi_value DAVArozodNapi::reset(napi_env env, napi_callback_info info) {
  LOGI("napi-->reset");
  proxyOf(env, info)->TavMediaPlayer_reset();
  return nullptr;
}

napi_value DAVArozodNapi::release(napi_env env, napi_callback_info info) {
  LOGI("napi-->release");
  proxyOf(env, info)->TavMediaPlayer_release();
  return nullptr;
}

napi_value DAVArozodNapi::seekTo(napi_env env, napi_callback_info info) {
  LOGI("napi-->seekTo");
  ArgTexts<PARAM_COUNT_1> args(env, info);
  int32_t msec = Util::StringToInt(args[INDEX_0]);
  LOGI("napi-->seekTo-->msec:%d", msec);
  proxyOf(env, info)->TavMediaPlayer_seekTo(static_cast<int64_t>(msec));
  return nullptr;
}

napi_value DAVArozodNapi::isPlaying(napi_env env, napi_callback_info info) {
  LOGI("napi-->isPlaying");
  return Util::SetNapiCallBool(env, proxyOf(env, info)->TavMediaPlayer_isPlaying());
}

napi_value DAVArozodNapi::getDuration(napi_env env, napi_callback_info info) {
  LOGI("napi-->getDuration");
  return Util::SetNapiCallInt32(env, proxyOf(env, info)->TavMediaPlayer_getDuration());
}

napi_value DAVArozodNapi::getCurrentPosition(napi_env env, napi_callback_info info) {
  LOGI("napi-->getCurrentPosition");
  return Util::SetNapiCallInt32(env, proxyOf(env, info)->TavMediaPlayer_getCurrentPosition());
}

napi_value DAVArozodNapi::setPropertyFloat(napi_env env, napi_callback_info info) {
  LOGI("napi-->setPropertyFloat");
  ArgTexts<PARAM_COUNT_2> args(env, info);
  proxyOf(env, info)->tavMediaPlayer_setPropertyFloat(Util::StringToInt(args[INDEX_0]),
                                                      Util::StringToFloat(args[INDEX_1]));
  return nullptr;
}

napi_value DAVArozodNapi::getPropertyFloat(napi_env env, napi_callback_info info) {
  LOGI("napi-->getPropertyFloat");
  ArgTexts<PARAM_COUNT_2> args(env, info);
  float value = proxyOf(env, info)->tavMediaPlayer_getPropertyFloat(Util::StringToInt(args[INDEX_0]),
                                                                    Util::StringToFloat(args[INDEX_1]));
  // Fixed point with six fraction digits; the largest float takes 46 bytes.
  char text[64];
  (void)std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
  return makeString(env, text);
}

napi_value DAVArozodNapi::setPropertyLong(napi_env env, napi_callback_info info) {
  LOGI("napi-->setPropertyLong");
  ArgTexts<PARAM_COUNT_2> args(env, info);
  proxyOf(env, info)->tavMediaPlayer_setPropertyLong(Util::StringToInt(args[INDEX_0]),
                                                     Util::StringToLong(args[INDEX_1]));
  return nullptr;
}

napi_value DAVArozodNapi::getPropertyLong(napi_env env, napi_callback_info info) {
  LOGI("napi-->getPropertyLong");
  ArgTexts<PARAM_COUNT_2> args(env, info);
  int64_t value = proxyOf(env, info)->tavMediaPlayer_getPropertyLong(Util::StringToInt(args[INDEX_0]),
                                                                     Util::StringToLong(args[INDEX_1]));
  char text[24];
  (void)std::snprintf(text, sizeof text, "%" PRId64, value);
  return makeString(env, text);
}

napi_value DAVArozodNapi::getAudioSessionId(napi_env env, napi_callback_info info) {
  LOGI("napi-->getAudioSessionId");
  return Util::SetNapiCallInt32(env, proxyOf(env, info)->TavMediaPlayer_getAudioSessionId());
}

napi_value DAVArozodNapi::setVolume(napi_env env, napi_callback_info info) {
  LOGI("napi-->setVolume");
  ArgTexts<PARAM_COUNT_2> args(env, info);
  LOGI("napi-->setVolume-->leftVolume:%s,rightVolume:%s", args[INDEX_0], args[INDEX_1]);
  proxyOf(env, info)->TavMediaPlayer_setVolume(Util::StringToFloat(args[INDEX_0]), Util::StringToFloat(args[INDEX_1]));
  return nullptr;
}

napi_value DAVArozodNapi::setLoopCount(napi_env env, napi_callback_info info) {
  LOGI("napi-->setLoopCount");
  ArgTexts<PARAM_COUNT_1> args(env, info);
  proxyOf(env, info)->TavMediaPlayer_setLoopCount(Util::StringToInt(args[INDEX_0]));
  return nullptr;
}

napi_value DAVArozodNapi::getLoopCount(napi_env env, napi_callback_info info) {
  LOGI("napi-->getLoopCount");
  return Util::SetNapiCallInt32(env, proxyOf(env, info)->TavMediaPlayer_getLoopCount());
}

napi_value DAVArozodNapi::getVideoCodecInfo(napi_env env, napi_callback_info info) {
  LOGI("napi-->getVideoCodecInfo");
  // The text stays the core's: copied into the script string, never freed here.
  const char *codecInfo = proxyOf(env, info)->TavMediaPlayer_getVideoCodecInfo();
  LOGI("napi-->getVideoCodecInfo result:%s", codecInfo != nullptr ? codecInfo : "");
  return makeString(env, codecInfo);
}

napi_value DAVArozodNapi::getAudioCodecInfo(napi_env env, napi_callback_info info) {
  LOGI("napi-->getAudioCodecInfo");
  return makeString(env, proxyOf(env, info)->TavMediaPlayer_getAudioCodecInfo());
}

napi_value DAVArozodNapi::setStreamSelected(napi_env env, napi_callback_info info) {
  LOGI("napi-->setStreamSelected");
  ArgTexts<PARAM_COUNT_2> args(env, info);
  proxyOf(env, info)->tavMediaPlayer_setStreamSelected(Util::StringToInt(args[INDEX_0]),
                                                       Util::StringToBool(args[INDEX_1]));
  return nullptr;
}

napi_value DAVArozodNapi::getMediaMeta(napi_env env, napi_callback_info info) {
  LOGI("napi-->getMediaMeta");
  HashMap map = proxyOf(env, info)->TavMediaPlayer_getMediaMeta();
  std::string text;
  if (map != nullptr) {
    // Eighteen entries of a typical clip fit without growing the text on the way.
    text.reserve(1024);
    HashMapIterator iterator = hashmap_iterator(map);
    while (iterator != nullptr && hashmap_hasNext(iterator)) {
      iterator = hashmap_next(iterator);
      const char *key = static_cast<const char *>(iterator->entry->key);
      const char *value = static_cast<const char *>(iterator->entry->value);
      LOGI("napi-->getMediaMeta { key: %s, value: %s, hashcode: %d }\n", key, value, iterator->hashCode);
      text.append("key:").append(key).append(",value:");
      appendReportValue(text, value);
      text.append(";");
    }
    free(iterator);
    hashmap_delete(map);
  }
  return makeString(env, text.c_str());
}

napi_value DAVArozodNapi::nativeOpenlog(napi_env env, napi_callback_info info) {
  LOGI("napi-->nativeOpenlog");
  proxyOf(env, info)->TavMediaPlayer_native_openlog();
  return nullptr;
}

napi_value DAVArozodNapi::native_setup(napi_env env, napi_callback_info info) {
  LOGI("napi-->native_setup");
  std::string id = getXComponentId(env, info);
  LOGI("napi-->native_setup id->%s", id.c_str());
  // Three lookups of one binding: each writes the line pair the trace keeps for it.
  OH_NativeXComponent *component = getInstance(id)->getXComponent(id);
  void *window = getInstance(id)->getNativeWindow(id);
  // The player is this environment's: its end retires it, as nobody can drive it then.
  const bool tied = retirePlayersWithEnv(env);
  if (!tied) LOGI("napi-->native_setup no clean-up hook: the player outlives its environment");
  getInstance(id)->davArozodNapiProxy_->TavMediaPlayer_native_setup(component, window, tied ? env : nullptr);
  return nullptr;
}

namespace {

#define DAX_METHOD(name, fn) DAX_NAPI_METHOD(name, DAVArozodNapi::fn)

/* Defined as one block on every attached exports object, in this order. */
const napi_property_descriptor kMethodTable[] = {
    DAX_METHOD("_setDataSource", setDataSource),
    DAX_METHOD("_setOption", setOption),
    DAX_METHOD("_setOptionLong", setOptionLong),
    DAX_METHOD("_prepareAsync", prepareAsync),
    DAX_METHOD("_start", start),
    DAX_METHOD("_stop", stop),
    DAX_METHOD("_pause", pause),
    DAX_METHOD("_reset", reset),
    DAX_METHOD("_release", release),
    DAX_METHOD("_seekTo", seekTo),
    DAX_METHOD("_isPlaying", isPlaying),
    DAX_METHOD("_setMessageListener", setMessageListener),
    DAX_METHOD("_getDuration", getDuration),
    DAX_METHOD("_getCurrentPosition", getCurrentPosition),
    DAX_METHOD("_setPropertyFloat", setPropertyFloat),
    DAX_METHOD("_getPropertyFloat", getPropertyFloat),
    DAX_METHOD("_setPropertyLong", setPropertyLong),
    DAX_METHOD("_getPropertyLong", getPropertyLong),
    DAX_METHOD("_getAudioSessionId", getAudioSessionId),
    DAX_METHOD("_setVolume", setVolume),
    DAX_METHOD("_setLoopCount", setLoopCount),
    DAX_METHOD("_getLoopCount", getLoopCount),
    DAX_METHOD("_getVideoCodecInfo", getVideoCodecInfo),
    DAX_METHOD("_getAudioCodecInfo", getAudioCodecInfo),
    DAX_METHOD("_setStreamSelected", setStreamSelected),
    DAX_METHOD("_getMediaMeta", getMediaMeta),
    DAX_METHOD("_nativeOpenlog", nativeOpenlog),
    DAX_METHOD("_native_setup", native_setup),
};

#undef DAX_METHOD

constexpr size_t kMethodCount = sizeof(kMethodTable) / sizeof(kMethodTable[0]);
static_assert(kMethodCount == 28, "every script method has one row");

}  // namespace

napi_value DAVArozodNapi::Export(napi_env env, napi_value exports) {
  LOGI("DAVArozodNapi::Export");
  if (napi_define_properties(env, exports, kMethodCount, kMethodTable) != napi_ok) {
    napiThrowLastError(env);
    return nullptr;
  }
  return exports;
}
