/*
 * Calls the library through its public header and exits 0 only when major version, 32-byte
 * allocation alignment and status text match.
 */
#include <stdio.h>
#include <string.h>
#include <vek.h>

int main(void) {
    const VekVersionRecord* v = vekiGetLibVersion();
    Vek8u* p = veksMalloc_8u(100);
    int ok = v && v->versionMajor == 6 && p && ((size_t)p % 32) == 0 &&
             strcmp(vekGetStatusString(vekStsNoErr), "vekStsNoErr: No error, it's OK") == 0;
    veksFree(p);
    printf("%s %s\n", ok ? "ok" : "FAILED", v->libraryName);
    return ok ? 0 : 1;
}
