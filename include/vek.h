/* vek: SIMD image- and signal-processing primitives for x86-64. */
#ifndef VEK_H
#define VEK_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(VEK_BUILDING)
/* Keeps the public functions exported even when the library is compiled with hidden visibility by
   default. Programs that include the header without VEK_BUILDING see plain declarations. */
#define VEK_API __attribute__((visibility("default")))
#else
#define VEK_API
#endif

/* The digits give the width in bits and the letter the kind: u unsigned, s signed, f floating
   point. Function suffixes such as _16u use the same scheme. */
typedef unsigned char Vek8u;
/* Signedness is spelled out because plain char may be signed or unsigned, depending on the
   platform. */
typedef signed char Vek8s;
typedef unsigned short Vek16u;
typedef short Vek16s;
typedef int Vek32s;
typedef unsigned int Vek32u;
/* long long is 64 bits wide on the x86-64 platforms, whereas long is 32 bits on some of them. */
typedef long long Vek64s;
typedef unsigned long long Vek64u;
typedef float Vek32f;
typedef double Vek64f;

/* A plain int whose sign carries the class: negative for errors, zero for success, positive for
   warnings and notices. Test st < 0 to detect failure, because a bare non-zero test also catches
   the positive codes. */
typedef int VekStatus;

/* Status codes the library's routines return, and the rest of its status table. */
enum {
    /* Each value is written out, so inserting a code cannot renumber its neighbours. The negative
       range has gaps, for example at -165, -68 and from -89 to -84, so a code cannot serve
       directly as a dense table index. */
    vekStsNotSupportedModeErr = -9999,
    vekStsCpuNotSupportedErr = -9998,
    vekStsLoadDynErr = -221,
    /* Negative although its name lacks the Err suffix, as are a few others. Classify a status by
       its sign, not by its spelling. */
    vekStsPointAtInfinity = -220,
    vekStsI18nUnsupportedErr = -219,
    vekStsI18nMsgCatalogOpenErr = -218,
    vekStsI18nMsgCatalogCloseErr = -217,
    /* Also the fallback of vekGetStatusString: a number outside the table gets this code's text. */
    vekStsUnknownStatusCodeErr = -216,
    vekStsOFBSizeErr = -215,
    vekStsLzoBrokenStreamErr = -214,
    vekStsRoundModeNotSupportedErr = -213,
    vekStsDecimateFractionErr = -212,
    vekStsWeightErr = -211,
    vekStsQualityIndexErr = -210,
    vekStsIIRPassbandRippleErr = -209,
    vekStsFilterFrequencyErr = -208,
    vekStsFIRGenOrderErr = -207,
    vekStsIIRGenOrderErr = -206,
    vekStsConvergeErr = -205,
    vekStsSizeMatchMatrixErr = -204,
    vekStsCountMatrixErr = -203,
    vekStsRoiShiftMatrixErr = -202,
    vekStsResizeNoOperationErr = -201,
    vekStsSrcDataErr = -200,
    vekStsMaxLenHuffCodeErr = -199,
    vekStsCodeLenTableErr = -198,
    vekStsFreqTableErr = -197,
    vekStsIncompleteContextErr = -196,
    vekStsSingularErr = -195,
    vekStsSparseErr = -194,
    vekStsBitOffsetErr = -193,
    vekStsQPErr = -192,
    vekStsVLCErr = -191,
    vekStsRegExpOptionsErr = -190,
    vekStsRegExpErr = -189,
    vekStsRegExpMatchLimitErr = -188,
    vekStsRegExpQuantifierErr = -187,
    vekStsRegExpGroupingErr = -186,
    vekStsRegExpBackRefErr = -185,
    vekStsRegExpChClassErr = -184,
    vekStsRegExpMetaChErr = -183,
    vekStsStrideMatrixErr = -182,
    vekStsCTRSizeErr = -181,
    vekStsJPEG2KCodeBlockIsNotAttached = -180,
    vekStsNotPosDefErr = -179,
    vekStsEphemeralKeyErr = -178,
    vekStsMessageErr = -177,
    vekStsShareKeyErr = -176,
    vekStsIvalidPublicKey = -175,
    vekStsIvalidPrivateKey = -174,
    vekStsOutOfECErr = -173,
    vekStsECCInvalidFlagErr = -172,
    vekStsMP3FrameHeaderErr = -171,
    vekStsMP3SideInfoErr = -170,
    vekStsBlockStepErr = -169,
    vekStsMBStepErr = -168,
    vekStsAacPrgNumErr = -167,
    vekStsAacSectCbErr = -166,
    vekStsAacSfValErr = -164,
    vekStsAacCoefValErr = -163,
    vekStsAacMaxSfbErr = -162,
    vekStsAacPredSfbErr = -161,
    vekStsAacPlsDataErr = -160,
    vekStsAacGainCtrErr = -159,
    vekStsAacSectErr = -158,
    vekStsAacTnsNumFiltErr = -157,
    vekStsAacTnsLenErr = -156,
    vekStsAacTnsOrderErr = -155,
    vekStsAacTnsCoefResErr = -154,
    vekStsAacTnsCoefErr = -153,
    vekStsAacTnsDirectErr = -152,
    vekStsAacTnsProfileErr = -151,
    vekStsAacErr = -150,
    vekStsAacBitOffsetErr = -149,
    vekStsAacAdtsSyncWordErr = -148,
    vekStsAacSmplRateIdxErr = -147,
    vekStsAacWinLenErr = -146,
    vekStsAacWinGrpErr = -145,
    vekStsAacWinSeqErr = -144,
    vekStsAacComWinErr = -143,
    vekStsAacStereoMaskErr = -142,
    vekStsAacChanErr = -141,
    vekStsAacMonoStereoErr = -140,
    vekStsAacStereoLayerErr = -139,
    vekStsAacMonoLayerErr = -138,
    vekStsAacScalableErr = -137,
    vekStsAacObjTypeErr = -136,
    vekStsAacWinShapeErr = -135,
    vekStsAacPcmModeErr = -134,
    vekStsVLCUsrTblHeaderErr = -133,
    vekStsVLCUsrTblUnsupportedFmtErr = -132,
    vekStsVLCUsrTblEscAlgTypeErr = -131,
    vekStsVLCUsrTblEscCodeLengthErr = -130,
    vekStsVLCUsrTblCodeLengthErr = -129,
    vekStsVLCInternalTblErr = -128,
    vekStsVLCInputDataErr = -127,
    vekStsVLCAACEscCodeLengthErr = -126,
    vekStsNoiseRangeErr = -125,
    vekStsUnderRunErr = -124,
    vekStsPaddingErr = -123,
    vekStsCFBSizeErr = -122,
    vekStsPaddingSchemeErr = -121,
    vekStsInvalidCryptoKeyErr = -120,
    vekStsLengthErr = -119,
    vekStsBadModulusErr = -118,
    vekStsLPCCalcErr = -117,
    vekStsRCCalcErr = -116,
    vekStsIncorrectLSPErr = -115,
    vekStsNoRootFoundErr = -114,
    vekStsJPEG2KBadPassNumber = -113,
    vekStsJPEG2KDamagedCodeBlock = -112,
    vekStsH263CBPYCodeErr = -111,
    vekStsH263MCBPCInterCodeErr = -110,
    vekStsH263MCBPCIntraCodeErr = -109,
    vekStsNotEvenStepErr = -108,
    vekStsHistoNofLevelsErr = -107,
    vekStsLUTNofLevelsErr = -106,
    vekStsMP4BitOffsetErr = -105,
    vekStsMP4QPErr = -104,
    vekStsMP4BlockIdxErr = -103,
    vekStsMP4BlockTypeErr = -102,
    vekStsMP4MVCodeErr = -101,
    vekStsMP4VLCCodeErr = -100,
    vekStsMP4DCCodeErr = -99,
    vekStsMP4FcodeErr = -98,
    vekStsMP4AlignErr = -97,
    vekStsMP4TempDiffErr = -96,
    vekStsMP4BlockSizeErr = -95,
    vekStsMP4ZeroBABErr = -94,
    vekStsMP4PredDirErr = -93,
    vekStsMP4BitsPerPixelErr = -92,
    vekStsMP4VideoCompModeErr = -91,
    vekStsMP4LinearModeErr = -90,
    vekStsH263PredModeErr = -83,
    vekStsH263BlockStepErr = -82,
    vekStsH263MBStepErr = -81,
    vekStsH263FrameWidthErr = -80,
    vekStsH263FrameHeightErr = -79,
    vekStsH263ExpandPelsErr = -78,
    vekStsH263PlaneStepErr = -77,
    vekStsH263QuantErr = -76,
    vekStsH263MVCodeErr = -75,
    vekStsH263VLCCodeErr = -74,
    vekStsH263DCCodeErr = -73,
    vekStsH263ZigzagLenErr = -72,
    vekStsFBankFreqErr = -71,
    vekStsFBankFlagErr = -70,
    vekStsFBankErr = -69,
    vekStsNegOccErr = -67,
    vekStsCdbkFlagErr = -66,
    vekStsSVDCnvgErr = -65,
    vekStsJPEGHuffTableErr = -64,
    vekStsJPEGDCTRangeErr = -63,
    vekStsJPEGOutOfBufErr = -62,
    vekStsDrawTextErr = -61,
    vekStsChannelOrderErr = -60,
    vekStsZeroMaskValuesErr = -59,
    vekStsQuadErr = -58,
    vekStsRectErr = -57,
    vekStsCoeffErr = -56,
    vekStsNoiseValErr = -55,
    vekStsDitherLevelsErr = -54,
    vekStsNumChannelsErr = -53,
    vekStsCOIErr = -52,
    vekStsDivisorErr = -51,
    vekStsAlphaTypeErr = -50,
    vekStsGammaRangeErr = -49,
    vekStsGrayCoefSumErr = -48,
    vekStsChannelErr = -47,
    vekStsToneMagnErr = -46,
    vekStsToneFreqErr = -45,
    vekStsTonePhaseErr = -44,
    vekStsTrnglMagnErr = -43,
    vekStsTrnglFreqErr = -42,
    vekStsTrnglPhaseErr = -41,
    vekStsTrnglAsymErr = -40,
    vekStsHugeWinErr = -39,
    vekStsJaehneErr = -38,
    /* Separate from vekStsStepErr (-14). The 3x3 erosion and dilation report steps that are too
       short with this code, so a caller that looks only for vekStsStepErr misses them. */
    vekStsStrideErr = -37,
    vekStsEpsValErr = -36,
    vekStsWtOffsetErr = -35,
    vekStsAnchorErr = -34,
    vekStsMaskSizeErr = -33,
    vekStsShiftErr = -32,
    vekStsSampleFactorErr = -31,
    vekStsSamplePhaseErr = -30,
    vekStsFIRMRFactorErr = -29,
    vekStsFIRMRPhaseErr = -28,
    vekStsRelFreqErr = -27,
    vekStsFIRLenErr = -26,
    vekStsIIROrderErr = -25,
    vekStsDlyLineIndexErr = -24,
    vekStsResizeFactorErr = -23,
    vekStsInterpolationErr = -22,
    vekStsMirrorFlipErr = -21,
    vekStsMoment00ZeroErr = -20,
    vekStsThreshNegLevelErr = -19,
    vekStsThresholdErr = -18,
    vekStsContextMatchErr = -17,
    vekStsFftFlagErr = -16,
    vekStsFftOrderErr = -15,
    vekStsStepErr = -14,
    vekStsScaleRangeErr = -13,
    vekStsDataTypeErr = -12,
    vekStsOutOfRangeErr = -11,
    /* The error form of a zero divisor. vekStsDivByZero (6) is a different, positive code, so the
       two must not be compared as if they were one. */
    vekStsDivByZeroErr = -10,
    /* Distinct from vekStsNoMemErr (-4); code that handles memory failures by value has to
       consider both numbers. */
    vekStsMemAllocErr = -9,
    vekStsNullPtrErr = -8,
    vekStsRangeErr = -7,
    vekStsSizeErr = -6,
    vekStsBadArgErr = -5,
    vekStsNoMemErr = -4,
    vekStsSAReservedErr3 = -3,
    /* The general error is -2, not the customary -1, which is taken by a reserved code. */
    vekStsErr = -2,
    vekStsSAReservedErr1 = -1,
    /* Zero, so success tests false in a C condition. The codes above it run from 1 to 44 without a
       gap. */
    vekStsNoErr = 0,
    vekStsNoOperation = 1,
    vekStsMisalignedBuf = 2,
    vekStsSqrtNegArg = 3,
    vekStsInvZero = 4,
    vekStsEvenMedianMaskSize = 5,
    vekStsDivByZero = 6,
    vekStsLnZeroArg = 7,
    vekStsLnNegArg = 8,
    vekStsNanArg = 9,
    vekStsJPEGMarker = 10,
    vekStsResFloor = 11,
    vekStsOverflow = 12,
    vekStsLSFLow = 13,
    vekStsLSFHigh = 14,
    vekStsLSFLowAndHigh = 15,
    vekStsZeroOcc = 16,
    vekStsUnderflow = 17,
    vekStsSingularity = 18,
    vekStsDomain = 19,
    vekStsNonQuarnCpu = 20,
    vekStsCpuMismatch = 21,
    vekStsNoVekFunctionFound = 22,
    vekStsDllNotFoundBestUsed = 23,
    vekStsNoOperationInDll = 24,
    vekStsInsufficientEntropy = 25,
    vekStsOvermuchStrings = 26,
    vekStsOverlongString = 27,
    vekStsAffineQuadChanged = 28,
    vekStsWrongIntersectROI = 29,
    vekStsWrongIntersectQuad = 30,
    vekStsSmallerCodebook = 31,
    vekStsSrcSizeLessExpected = 32,
    vekStsDstSizeLessExpected = 33,
    vekStsStreamEnd = 34,
    vekStsDoubleSize = 35,
    vekStsNotSupportedCpu = 36,
    vekStsUnknownCacheSize = 37,
    vekStsSymKernelExpected = 38,
    vekStsEvenMedianWeight = 39,
    vekStsWrongIntersectVOI = 40,
    vekStsI18nMsgCatalogInvalid = 41,
    vekStsI18nGetMessageFail = 42,
    vekStsWaterfall = 43,
    vekStsPrevLibraryUsed = 44
};

/* Measured in pixels, while the step arguments beside it are in bytes. A 100 x 50 region of packed
   Vek32f pixels therefore has width 100 and step 400. */
typedef struct {
    int width;
    int height;
} VekImageSize;

/* Column first, then row. The filters take it as the anchor, a cell position inside the kernel or
   mask rather than a position in the image. */
typedef struct {
    int x;
    int y;
} VekImagePoint;

/* (x, y) is the top-left pixel and the far edges are exclusive: {2, 1, 4, 3} covers columns 2 to 5
   and rows 1 to 3. Callers initialise it by position, so the field order is part of the interface. */
typedef struct {
    int x;
    int y;
    int width;
    int height;
} VekImageRect;

/* Selects which neighbours lie at distance 1. A diagonal step (1, 1) measures 1 in the maximum
   norm, giving 8 neighbours, but 2 in the L1 norm, which leaves only the 4 that share a side. */
typedef enum { vekNormInf = 0, vekNormL1 = 1 } VekNorm;

/* The modes differ on ties and on fractions: 2.5 gives 2, 2 and 3 in the order listed, 3.5 gives
   3, 4 and 4, and -2.5 gives -2, -2 and -3. */
typedef enum { vekRoundTowardZero = 0, vekRoundNearestEven = 1, vekRoundHalfAway = 2 } VekRoundMode;

/* The modes use separate low bits and vekSmoothEdge the top bit, so the flag can be combined by OR
   without disturbing the mode. The cast keeps the constant an int, which makes a combined value
   negative: vekInterLinear | vekSmoothEdge is -2147483646. Mask the flag off before comparing
   modes. */
enum { vekInterNearest = 1, vekInterLinear = 2, vekInterCubic = 4, vekSmoothEdge = (int)0x80000000u };

/* Handed out by vekiGetLibVersion as a pointer to const static data, so callers neither change nor
   release it. */
typedef struct {
    int versionMajor;
    int versionMinor;
    int buildMajor;
    int buildNumber;
    /* Four characters with no room guaranteed for a terminating zero. Print it with a bounded
       format such as %.4s, because a plain %s could read on into the following fields. */
    char cpuTag[4];
    const char* libraryName;
    const char* versionText;
    const char* buildDate;
} VekVersionRecord;

/* Version record of the variant in use; static, never NULL. */
VEK_API const VekVersionRecord* vekiGetLibVersion(void);

/* 32-byte-aligned allocation; NULL for len below 1 or on failure. Release with veksFree. */
VEK_API Vek8u* veksMalloc_8u(int len);
/* Has the same NULL cases as the 8-bit form, so test the result before use. The 32-byte alignment
   suits aligned 256-bit loads of eight floats. */
VEK_API Vek32f* veksMalloc_32f(int len);
/* Takes void*, so a pointer from either allocator passes without a cast. Memory from veksMalloc_*
   belongs to this function and should not go to the C library's free. */
VEK_API void veksFree(void* p);

/* Process-wide thread count used by the parallel routines; at least 1. */
VEK_API VekStatus vekSetNumThreads(int numThr);
/* The count comes back through pNumThr and the return value is only the status. Since the setting
   is shared by the whole process, code that changes it temporarily should read it here first and
   restore it afterwards. */
VEK_API VekStatus vekGetNumThreads(int* pNumThr);

/* Text of a status code; unknown codes give the text of vekStsUnknownStatusCodeErr. */
VEK_API const char* vekGetStatusString(VekStatus code);

/* Border replication: copy srcRoi into dstRoi at (leftBorderWidth, topBorderHeight), replicating edges. */
VEK_API VekStatus vekiCopyReplicateBorder_8u_C1R(const Vek8u* pSrc, int srcStep, VekImageSize srcRoiSize,
                                                 Vek8u* pDst, int dstStep, VekImageSize dstRoiSize,
                                                 int topBorderHeight, int leftBorderWidth);
/* The right and bottom borders are what remains of dstRoiSize. A 4 x 3 source in an 8 x 5
   destination with top 1 and left 2 leaves 2 columns on the right and 1 row below; the row 10 20
   30 40 becomes 10 10 10 20 30 40 40 40. */
VEK_API VekStatus vekiCopyReplicateBorder_16u_C1R(const Vek16u* pSrc, int srcStep, VekImageSize srcRoiSize,
                                                  Vek16u* pDst, int dstStep, VekImageSize dstRoiSize,
                                                  int topBorderHeight, int leftBorderWidth);
/* The top border comes before the left one, the reverse of the x, y order used elsewhere. Both are
   int, so swapping them compiles without complaint. */
VEK_API VekStatus vekiCopyReplicateBorder_32f_C1R(const Vek32f* pSrc, int srcStep, VekImageSize srcRoiSize,
                                                  Vek32f* pDst, int dstStep, VekImageSize dstRoiSize,
                                                  int topBorderHeight, int leftBorderWidth);

/* Multiplication: dst = src1 * src2, integer forms scaled by 2^-scaleFactor, rounded half to even, saturated.
 */
VEK_API VekStatus vekiMul_8u_C1RSfs(const Vek8u* pSrc1, int src1Step, const Vek8u* pSrc2, int src2Step,
                                    Vek8u* pDst, int dstStep, VekImageSize roiSize, int scaleFactor);
/* With scaleFactor 0, 300 * 200 = 60000 saturates to 32767; with 1 it becomes 30000 and fits. Ties
   go to even: 5 * 1 at scale 1 is 2.5 and gives 2, while 5 * 3 is 7.5 and gives 8. */
VEK_API VekStatus vekiMul_16s_C1RSfs(const Vek16s* pSrc1, int src1Step, const Vek16s* pSrc2, int src2Step,
                                     Vek16s* pDst, int dstStep, VekImageSize roiSize, int scaleFactor);
/* The full product can reach 65535 * 65535 = 4294836225, beyond a signed 32-bit int, so
   intermediate arithmetic needs an unsigned or wider type. With scaleFactor 16 that product comes
   down to 65534. */
VEK_API VekStatus vekiMul_16u_C1RSfs(const Vek16u* pSrc1, int src1Step, const Vek16u* pSrc2, int src2Step,
                                     Vek16u* pDst, int dstStep, VekImageSize roiSize, int scaleFactor);
/* Floating-point results need no scaling to fit, so there is no scaleFactor and the name lacks the
   Sfs suffix. */
VEK_API VekStatus vekiMul_32f_C1R(const Vek32f* pSrc1, int src1Step, const Vek32f* pSrc2, int src2Step,
                                  Vek32f* pDst, int dstStep, VekImageSize roiSize);

/* Division: dst = src2 / src1 (the first source holds the divisors). */
VEK_API VekStatus vekiDiv_8u_C1RSfs(const Vek8u* pSrc1, int src1Step, const Vek8u* pSrc2, int src2Step,
                                    Vek8u* pDst, int dstStep, VekImageSize roiSize, int scaleFactor);
/* Operand order matters: with scaleFactor 0, pSrc1 = 4 and pSrc2 = 20 give 5. */
VEK_API VekStatus vekiDiv_16s_C1RSfs(const Vek16s* pSrc1, int src1Step, const Vek16s* pSrc2, int src2Step,
                                     Vek16s* pDst, int dstStep, VekImageSize roiSize, int scaleFactor);
/* Both sources have the same type, so the compiler cannot catch a call that passes the dividend
   first. */
VEK_API VekStatus vekiDiv_16u_C1RSfs(const Vek16u* pSrc1, int src1Step, const Vek16u* pSrc2, int src2Step,
                                     Vek16u* pDst, int dstStep, VekImageSize roiSize, int scaleFactor);
/* Keeps the divisor-first order of the integer forms but takes no scaleFactor. */
VEK_API VekStatus vekiDiv_32f_C1R(const Vek32f* pSrc1, int src1Step, const Vek32f* pSrc2, int src2Step,
                                  Vek32f* pDst, int dstStep, VekImageSize roiSize);

/* Absolute difference |src1 - src2|. */
VEK_API VekStatus vekiAbsDiff_8u_C1R(const Vek8u* pSrc1, int src1Step, const Vek8u* pSrc2, int src2Step,
                                     Vek8u* pDst, int dstStep, VekImageSize roiSize);
/* The result is at most 65535 and so fits the pixel type, which is why no scale is needed. The
   order of subtraction must not show: 3 and 10 give 7, where a wrapping 16-bit 3 - 10 would give
   65529. */
VEK_API VekStatus vekiAbsDiff_16u_C1R(const Vek16u* pSrc1, int src1Step, const Vek16u* pSrc2, int src2Step,
                                      Vek16u* pDst, int dstStep, VekImageSize roiSize);
/* Symmetric in its two sources, unlike the division, so they may be exchanged without changing the
   result. */
VEK_API VekStatus vekiAbsDiff_32f_C1R(const Vek32f* pSrc1, int src1Step, const Vek32f* pSrc2, int src2Step,
                                      Vek32f* pDst, int dstStep, VekImageSize roiSize);

/* Linear filters: true convolution with the kernel; the caller supplies the pixels around the region. */
VEK_API VekStatus vekiFilter32f_8u_C1R(const Vek8u* pSrc, int srcStep, Vek8u* pDst, int dstStep,
                                       VekImageSize dstRoiSize, const Vek32f* pKernel,
                                       VekImageSize kernelSize, VekImagePoint anchor);
/* Convolution applies the kernel reversed. A single 1 among zeros therefore reproduces a kernel
   row 1 2 3 in the output as 1 2 3, where correlation would give 3 2 1. Flip an asymmetric kernel
   that was written for correlation. */
VEK_API VekStatus vekiFilter32f_16s_C1R(const Vek16s* pSrc, int srcStep, Vek16s* pDst, int dstStep,
                                        VekImageSize dstRoiSize, const Vek32f* pKernel,
                                        VekImageSize kernelSize, VekImagePoint anchor);
/* The size given is that of the output. The source area read is larger by the kernel size less
   one: a 5 x 5 kernel over a 100 x 50 region needs 104 x 54 readable pixels, divided between the
   sides by the anchor. */
VEK_API VekStatus vekiFilter32f_16u_C1R(const Vek16u* pSrc, int srcStep, Vek16u* pDst, int dstStep,
                                        VekImageSize dstRoiSize, const Vek32f* pKernel,
                                        VekImageSize kernelSize, VekImagePoint anchor);
/* Kernel and pixels are both float here; in the integer forms the 32f in the name refers to the
   kernel alone. */
VEK_API VekStatus vekiFilter_32f_C1R(const Vek32f* pSrc, int srcStep, Vek32f* pDst, int dstStep,
                                     VekImageSize dstRoiSize, const Vek32f* pKernel, VekImageSize kernelSize,
                                     VekImagePoint anchor);
/* Unlike the other linear filters it takes a work buffer from the caller. Ask
   vekiFilterGetBufSize_64f_C1R for the size first, with the same kernel size and region width. */
VEK_API VekStatus vekiFilter_64f_C1R(const Vek64f* pSrc, int srcStep, Vek64f* pDst, int dstStep,
                                     VekImageSize dstRoiSize, const Vek64f* pKernel, VekImageSize kernelSize,
                                     VekImagePoint anchor, Vek8u* pBuffer);
/* The height is not an argument, so one answer serves regions of any height with this width and
   kernel. The size is returned through pSize, not as the return value. */
VEK_API VekStatus vekiFilterGetBufSize_64f_C1R(VekImageSize kernelSize, int roiWidth, int* pSize);

/* Median over a maskSize mask with odd sides whose anchor cell lies over each output pixel; the caller
   supplies the pixels the mask reaches around the region. Not in place. */
VEK_API VekStatus vekiFilterMedian_8u_C1R(const Vek8u* pSrc, int srcStep, Vek8u* pDst, int dstStep,
                                          VekImageSize dstRoiSize, VekImageSize maskSize,
                                          VekImagePoint anchor);
/* Odd sides give an odd number of cells and hence one middle value, the fifth of nine for a 3 x 3
   mask. With a 5 x 3 mask and anchor (1, 1), output column x draws on source columns x - 1 to x +
   3. */
VEK_API VekStatus vekiFilterMedian_16s_C1R(const Vek16s* pSrc, int srcStep, Vek16s* pDst, int dstStep,
                                           VekImageSize dstRoiSize, VekImageSize maskSize,
                                           VekImagePoint anchor);
/* Source and destination must be separate because neighbouring masks overlap: a pixel already
   replaced by its median would otherwise enter later medians. */
VEK_API VekStatus vekiFilterMedian_16u_C1R(const Vek16u* pSrc, int srcStep, Vek16u* pDst, int dstStep,
                                           VekImageSize dstRoiSize, VekImageSize maskSize,
                                           VekImagePoint anchor);
/* A median over an odd count is one of the input values, so it needs no rounding or scale argument
   in any pixel type. */
VEK_API VekStatus vekiFilterMedian_32f_C1R(const Vek32f* pSrc, int srcStep, Vek32f* pDst, int dstStep,
                                           VekImageSize dstRoiSize, VekImageSize maskSize,
                                           VekImagePoint anchor);
/* 3x3 erosion (minimum) and dilation (maximum). The caller supplies a one-pixel frame of readable pixels
   around the source region; steps are tested before the sizes, and short steps give vekStsStrideErr. */
VEK_API VekStatus vekiErode3x3_8u_C1R(const Vek8u* pSrc, int srcStep, Vek8u* pDst, int dstStep,
                                      VekImageSize roiSize);
/* pSrc points at the first pixel of the region, not of its frame. With a step of 200 bytes the
   mask reaches back 202 bytes before pSrc, one row and one 16-bit pixel, so that memory must
   belong to the image. */
VEK_API VekStatus vekiErode3x3_16u_C1R(const Vek16u* pSrc, int srcStep, Vek16u* pDst, int dstStep,
                                       VekImageSize roiSize);
/* vekiCopyReplicateBorder_32f_C1R can build the frame: copy into an image two pixels wider and
   higher with both borders 1, then pass the address of its pixel (1, 1) as pSrc. */
VEK_API VekStatus vekiErode3x3_32f_C1R(const Vek32f* pSrc, int srcStep, Vek32f* pDst, int dstStep,
                                       VekImageSize roiSize);
/* Takes the maximum of the nine pixels, so one bright pixel grows into a 3 x 3 block, where
   erosion would remove it. */
VEK_API VekStatus vekiDilate3x3_8u_C1R(const Vek8u* pSrc, int srcStep, Vek8u* pDst, int dstStep,
                                       VekImageSize roiSize);
/* Because steps are tested before sizes, a call with both a short step and a bad size reports the
   step. */
VEK_API VekStatus vekiDilate3x3_16u_C1R(const Vek16u* pSrc, int srcStep, Vek16u* pDst, int dstStep,
                                        VekImageSize roiSize);
/* The frame is read but not written: the output covers roiSize only, so a second pass needs a
   fresh frame around the first result. */
VEK_API VekStatus vekiDilate3x3_32f_C1R(const Vek32f* pSrc, int srcStep, Vek32f* pDst, int dstStep,
                                        VekImageSize roiSize);
/* Rotation by angle degrees (counter-clockwise on screen, rows downward) followed by the shift: source point
   (x, y) goes to (x cos a + y sin a + xShift, -x sin a + y cos a + yShift). Regions are placed by rectangles
   from the images' pixel (0, 0); only dstRoi is written. Exact copies for 90, 180 and 270 degrees with
   whole shifts, otherwise an affine warp with interpolation (vekInterNearest, vekInterLinear,
   vekInterCubic, optionally | vekSmoothEdge). */
VEK_API VekStatus vekiRotate_8u_C1R(const Vek8u* pSrc, VekImageSize srcSize, int srcStep, VekImageRect srcRoi,
                                    Vek8u* pDst, int dstStep, VekImageRect dstRoi, int interpolation,
                                    double angle, double xShift, double yShift);
/* pSrc and pDst address pixel (0, 0) of the whole images, and the rectangles select the regions.
   Advancing a pointer to the region as well would apply the offset twice. No destination size is
   passed, so the caller must make sure dstRoi lies inside the buffer. */
VEK_API VekStatus vekiRotate_16u_C1R(const Vek16u* pSrc, VekImageSize srcSize, int srcStep,
                                     VekImageRect srcRoi, Vek16u* pDst, int dstStep, VekImageRect dstRoi,
                                     int interpolation, double angle, double xShift, double yShift);
/* Pixels of dstRoi that the rotated source does not reach keep their old values, so fill the
   destination first if a background is wanted. A half turn of a w x h image with shifts w - 1 and
   h - 1 is an exact copy; a fractional shift turns it into an interpolated warp. */
VEK_API VekStatus vekiRotate_32f_C1R(const Vek32f* pSrc, VekImageSize srcSize, int srcStep,
                                     VekImageRect srcRoi, Vek32f* pDst, int dstStep, VekImageRect dstRoi,
                                     int interpolation, double angle, double xShift, double yShift);
/* The shift that makes a rotation by angle degrees keep (xCenter, yCenter) in place. */
VEK_API VekStatus vekiGetRotateShift(double xCenter, double yCenter, double angle, double* pxShift,
                                     double* pyShift);

/* Reconstruction by dilation of the marker pSrcDst under the mask pSrc, in place, with 4- (vekNormL1) or
   8-connectivity (vekNormInf); pBuffer holds at least the matching query's size in bytes, at any alignment.
 */
VEK_API VekStatus vekiMorphReconstructGetBufferSize_8u_C1(VekImageSize roiSize, int* pSize);
/* Use the query that matches the pixel type of the reconstruction call, and ask again when the
   region size changes. */
VEK_API VekStatus vekiMorphReconstructGetBufferSize_32f_C1(VekImageSize roiSize, int* pSize);
/* pSrc is the mask and stays unchanged, while pSrcDst enters as the marker and leaves as the
   result. In one row, mask 0 7 7 0 7 with marker 0 5 0 0 0 gives 0 5 5 0 0: the 5 spreads under
   the mask but cannot cross the zero to the last pixel. */
VEK_API VekStatus vekiMorphReconstructDilate_8u_C1IR(const Vek8u* pSrc, int srcStep, Vek8u* pSrcDst,
                                                     int srcDstStep, VekImageSize roiSize, Vek8u* pBuffer,
                                                     VekNorm norm);
/* The buffer is typed as bytes even for float images, and since any alignment is accepted, memory
   from any allocator will do. */
VEK_API VekStatus vekiMorphReconstructDilate_32f_C1IR(const Vek32f* pSrc, int srcStep, Vek32f* pSrcDst,
                                                      int srcDstStep, VekImageSize roiSize, Vek8u* pBuffer,
                                                      VekNorm norm);
/* Reconstruction by erosion, the dual: the marker is raised to at least the mask, then eroded with the mask
   as its lower bound until nothing changes (fills holes, removes regional minima). Arguments, checks,
   statuses and buffer are the dilating functions'; the same size queries
   (vekiMorphReconstructGetBufferSize_8u_C1, _32f_C1) give the buffer. */
VEK_API VekStatus vekiMorphReconstructErode_8u_C1IR(const Vek8u* pSrc, int srcStep, Vek8u* pSrcDst,
                                                    int srcDstStep, VekImageSize roiSize, Vek8u* pBuffer,
                                                    VekNorm norm);
/* In one row, mask 0 5 1 5 0 with marker 0 9 9 9 0 gives 0 5 5 5 0. The marker sinks from the
   edges until the mask stops it, and the hole of value 1 is filled to the height of its walls. */
VEK_API VekStatus vekiMorphReconstructErode_32f_C1IR(const Vek32f* pSrc, int srcStep, Vek32f* pSrcDst,
                                                     int srcDstStep, VekImageSize roiSize, Vek8u* pBuffer,
                                                     VekNorm norm);

#ifdef __cplusplus
}
#endif

#endif
