/*
 * The engine's side of an XComponent: what the device's UI does to one, for the engine
 * host and the native tests. Each XComponent on its own script thread only, like the
 * platform's own calls.
 */
#ifndef PLATFORM_ACE_XCOMPONENT_HOST_H
#define PLATFORM_ACE_XCOMPONENT_HOST_H

#include <ace/xcomponent/native_interface_xcomponent.h>
#include <native_window/native_window.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A new XComponent with its own native window of width x height RGBA pixels. The id is
 * copied; at most OH_XCOMPONENT_ID_LEN_MAX bytes are kept. */
OH_NativeXComponent *xcomponent_host_create(const char *id, uint32_t width, uint32_t height);
/* Takes the XComponent down in the device's order: a live surface (one created and not
 * yet destroyed) is destroyed through the registered record, then the XComponent is
 * freed, then its native window. */
void xcomponent_host_destroy(OH_NativeXComponent *component);

OHNativeWindow *xcomponent_host_window(OH_NativeXComponent *component);
/* The record passed to the last OH_NativeXComponent_RegisterCallback, or null. */
OH_NativeXComponent_Callback *xcomponent_host_callback(OH_NativeXComponent *component);
/* How many times OH_NativeXComponent_RegisterCallback was called on it. */
uint32_t xcomponent_host_register_count(OH_NativeXComponent *component);

/* Fire the registered callbacks with this XComponent and its window. Return -1 when no
 * callback record is registered, 0 otherwise. */
int xcomponent_host_surface_created(OH_NativeXComponent *component);
int xcomponent_host_surface_changed(OH_NativeXComponent *component, uint32_t width, uint32_t height);
int xcomponent_host_surface_destroyed(OH_NativeXComponent *component);
/* Stores the event for OH_NativeXComponent_GetTouchEvent, then fires DispatchTouchEvent. */
int xcomponent_host_dispatch_touch(OH_NativeXComponent *component, const OH_NativeXComponent_TouchEvent *event);

/* Make a query fail (non-zero) or succeed again (0). */
void xcomponent_host_fail_id(OH_NativeXComponent *component, int fail);
void xcomponent_host_fail_size(OH_NativeXComponent *component, int fail);
void xcomponent_host_fail_touch(OH_NativeXComponent *component, int fail);

#ifdef __cplusplus
}
#endif

#endif
