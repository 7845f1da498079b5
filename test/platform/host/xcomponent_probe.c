/* A stand-in for a module loaded as an XComponent's native library: registered the way
 * the module registers (a static record handed over from a load-time constructor); its
 * Init reports, on the exports object, the id of the XComponent that object carries. */
#include <ace/xcomponent/native_interface_xcomponent.h>
#include <node_api.h>

static int g_loads;

static void set_string(napi_env env, napi_value obj, const char *key, const char *text) {
  napi_value v;
  napi_create_string_utf8(env, text, NAPI_AUTO_LENGTH, &v);
  napi_set_named_property(env, obj, key, v);
}

static napi_value Init(napi_env env, napi_value exports) {
  napi_value loads, holder;
  void *component = NULL;
  char id[OH_XCOMPONENT_ID_LEN_MAX + 1] = {0};
  uint64_t size = sizeof id;

  napi_create_int32(env, ++g_loads, &loads);
  napi_set_named_property(env, exports, "probeLoads", loads);
  if (napi_get_named_property(env, exports, OH_NATIVE_XCOMPONENT_OBJ, &holder) != napi_ok ||
      napi_unwrap(env, holder, &component) != napi_ok) {
    set_string(env, exports, "probeError", "unwrap");
    return exports;
  }
  if (OH_NativeXComponent_GetXComponentId(component, id, &size) != OH_NATIVEXCOMPONENT_RESULT_SUCCESS) {
    set_string(env, exports, "probeError", "id");
    return exports;
  }
  set_string(env, exports, "probeId", id);
  return exports;
}

static napi_module g_probe_module = {1, 0, NULL, Init, "xcomponent_probe", NULL, {0}};

__attribute__((constructor)) static void register_probe(void) { napi_module_register(&g_probe_module); }
