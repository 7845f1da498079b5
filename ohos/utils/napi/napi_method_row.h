/* One row of a method table for napi_define_properties: the script name and its callback,
 * with napi_default (not writable, enumerable or configurable) and nothing else set. The
 * module's method table is made of these rows, and so are the tables of the benches' bare
 * add-ons and of the conversions' probe, so that they define their methods as the module
 * does. Constants only; any thread. */
#ifndef OHOS_UTILS_NAPI_NAPI_METHOD_ROW_H
#define OHOS_UTILS_NAPI_NAPI_METHOD_ROW_H

#include <node_api.h>

#define DAX_NAPI_METHOD(name, fn) \
  { name, nullptr, fn, nullptr, nullptr, nullptr, napi_default, nullptr }

#endif
