/* Hands the module's registration to the engine again, for the engine host: the device's
 * engine keeps a module's registration for the process, Node only while some environment
 * has the add-on loaded. Once the last one has ended (a worker that alone loaded it), the
 * module stays mapped (it links with nodelete), its load-time constructor never runs again,
 * and every later load of its file finds no registration. Node takes a registration only
 * from a constructor that runs while it loads a file, so the host loads this small file in
 * its place: its constructor runs the module's own exported registration function, and the
 * engine attaches the module's record under this file. Each such load maps a copy of this
 * file of its own (index.js says why), so the constructor runs in every one; Node drops the
 * copy with the environment that loaded it.
 * Runs on the script thread that loads it, inside the engine's load. */
#include <dlfcn.h>
#include <stddef.h>

__attribute__((constructor)) static void register_module_again(void) {
  /* The module only if it is loaded already: this file never maps it. */
  void *module = dlopen(DAX_HOST_MODULE_NAME, RTLD_LAZY | RTLD_NOLOAD);
  if (module == NULL) return;
  void (*register_module)(void) = (void (*)(void))dlsym(module, "RegisterModule");
  if (register_module != NULL) register_module();
  (void)dlclose(module);
}
