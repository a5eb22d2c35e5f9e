/* The library that parts_target loads and unloads. */
static int plugin_scale(int n) {
    int scaled = n * 3;
    return scaled;
}

int plugin_value(int n) {
    return plugin_scale(n);
}
