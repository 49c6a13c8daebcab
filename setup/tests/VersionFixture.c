/* A library that only carries a version block (or none), for the version reader's tests. */
int tn_version_fixture(void) { return 1; }
