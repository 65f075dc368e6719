/* A DLL of our own, for the import checker to refuse. */
__declspec(dllexport) int fixture_dependency(void) {
    return 0;
}
