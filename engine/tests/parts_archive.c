/* A function of a static library that parts_target links. */
int archive_scale(int n) {
    int scaled = n * 5;
    return scaled;
}
