/* The module's own translation unit: everything it holds comes from the static
 * libraries linked whole into it. */
