// A library the process tests load into a child, to find it among the child's files.
extern "C" int tnScanModuleMarker() {
    return 42;
}
