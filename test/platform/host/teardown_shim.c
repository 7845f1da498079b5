/* Preloaded (LD_PRELOAD) into the engine host's test of a worker that loads the module while
 * another worker's teardown lets go of the registration helper (host_reregister.c): it holds
 * each side at the point where the two can cross, so they cross on every run.
 *
 * Node lets go of an add-on in an environment's teardown with dlclose, then drops its record
 * of the registration, outside the lock its loads take. The first worker to load the helper
 * is the one ending; the second is the one loading. So:
 *   - the ending worker's dlclose of the helper waits until the loading worker's dlopen of it
 *     has returned (the helper then is still mapped, as it would be on a busy machine);
 *   - the loading worker's dlopen of it returns to Node only after the ending worker's
 *     dlclose of the marker (the test's probe add-on, loaded after the helper, so closed
 *     after Node dropped the helper's record).
 * Each event is written to stderr as "teardown shim: ..." for the test to check the order.
 * The waits are bounded only so that a broken order cannot hang the test; running past the
 * bound is written out too, and fails it. Runs on the workers' script threads. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <link.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#define HELPER_NAME "xcomponent_host_reregister"
#define MARKER_NAME "xcomponent_probe.node"
#define BOUND_SECONDS 30

static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_changed = PTHREAD_COND_INITIALIZER;
static int g_helper_opens; /* dlopens of the helper that have returned from the loader */
static int g_marker_closed;
static void *(*g_real_dlopen)(const char *, int);
static int (*g_real_dlclose)(void *);

/* Resolved before any thread starts, so the interposers only read them. */
__attribute__((constructor)) static void find_real(void) {
  g_real_dlopen = (void *(*)(const char *, int))dlsym(RTLD_NEXT, "dlopen");
  g_real_dlclose = (int (*)(void *))dlsym(RTLD_NEXT, "dlclose");
}

static void note(const char *event) { fprintf(stderr, "teardown shim: %s\n", event); }

/* Waits under g_lock until *flag reaches at_least, or the bound passes. */
static void wait_for(const int *flag, int at_least, const char *what) {
  struct timespec until;
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += BOUND_SECONDS;
  int rc = 0;
  while (*flag < at_least && rc != ETIMEDOUT) rc = pthread_cond_timedwait(&g_changed, &g_lock, &until);
  if (*flag < at_least) {
    char line[128];
    snprintf(line, sizeof line, "gave up waiting for %s", what);
    note(line);
  }
}

static const char *name_of(void *handle) {
  struct link_map *map = NULL;
  return dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != NULL ? map->l_name : "";
}

void *dlopen(const char *file, int mode) {
  void *handle = g_real_dlopen(file, mode);
  if (handle == NULL || file == NULL || strstr(file, HELPER_NAME) == NULL) return handle;
  pthread_mutex_lock(&g_lock);
  const int n = ++g_helper_opens;
  pthread_cond_broadcast(&g_changed);
  if (n == 2) {
    note("helper opened by the loading worker");
    wait_for(&g_marker_closed, 1, "the ending worker's teardown");
    note("helper handed to Node");
  } else if (n == 1) {
    note("helper opened by the ending worker");
  }
  pthread_mutex_unlock(&g_lock);
  return handle;
}

int dlclose(void *handle) {
  const char *name = name_of(handle); /* never null: Node closes only what it opened */
  const int helper = strstr(name, HELPER_NAME) != NULL;
  const int marker = strstr(name, MARKER_NAME) != NULL;
  if (helper) {
    pthread_mutex_lock(&g_lock);
    wait_for(&g_helper_opens, 2, "the loading worker's dlopen");
    note("helper closing");
    pthread_mutex_unlock(&g_lock);
  }
  const int rc = g_real_dlclose(handle);
  if (marker) {
    pthread_mutex_lock(&g_lock);
    if (g_marker_closed++ == 0) note("marker closed");
    pthread_cond_broadcast(&g_changed);
    pthread_mutex_unlock(&g_lock);
  }
  return rc;
}
