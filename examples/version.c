/* Prints the version record of the variant in use, the thread setting and the largest-cache query's answer.
 * The cache query is internal, so this program links the library's static archive. */
#include <stdio.h>
#include <vek.h>

VekStatus vekGetMaxCacheSizeB(int* pSize);

int main(void) {
    const VekVersionRecord* v = vekiGetLibVersion();
    int threads = 0, cache = 0;
    VekStatus st = vekGetNumThreads(&threads);
    printf("vek %d.%d build %d.%d (%s), %s, %s\n", v->versionMajor, v->versionMinor, v->buildMajor,
           v->buildNumber, v->versionText, v->libraryName, v->buildDate);
    printf("variant in use: %.4s\n", v->cpuTag);
    printf("thread setting: %d (%s)\n", threads, vekGetStatusString(st));
    st = vekGetMaxCacheSizeB(&cache);
    printf("largest cache: %d bytes (%s)\n", cache, vekGetStatusString(st));
    return 0;
}
