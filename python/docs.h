// Docstrings of the functions of vek._vek.
#pragma once

namespace docs {

// Signatures generated by pybind11 are switched off in the module, so the first line of each
// docstring is the signature Python's help shows; keep its argument names and defaults in step
// with the m.def calls. For uint8, 20 * 30 with scale=2 is 600 / 4 = 150, while scale=0 saturates
// 600 to 255; 5 * 2 with scale=2 is 2.5 and rounds to 2.
constexpr const char* mul = R"(mul(x1, x2, scale=0, out=None)

Pixel-wise product of two 2-D arrays of one dtype and shape: uint8, int16, uint16 (the exact product
times 2**-scale, rounded half to even, saturated) or float32 (the IEEE product; scale must be 0).
out may be x1 or x2 itself; any other out that overlaps them gets the result through a copy.)";

// The scale applies to the quotient: 200 / 3 is 66.67 and gives 67 with scale=0, 33.33 and so 33
// with scale=1.
constexpr const char* div = R"(div(x1, x2, scale=0, out=None)

Pixel-wise quotient x1 / x2 (uint8, int16, uint16 scaled by 2**-scale, rounded half to even and
saturated; float32). A zero divisor is no error: integers give the saturated value of the dividend's
sign (0 for 0 / 0), float32 gives +-inf or NaN. The float32 quotient comes from a refined reciprocal
and can differ from numpy's x1 / x2 in the last bits.)";

// The binding's type mask leaves int16 out, so an int16 pair raises TypeError instead of being
// converted.
constexpr const char* absdiff = R"(absdiff(x1, x2, out=None)

|x1 - x2| pixel by pixel, for uint8, uint16 and float32.)";

// With size=5 and anchor=1 the window reaches one pixel before the output pixel and three after
// it, which is scipy's origin 1 - 2 = -1. The mode parser also takes 'grid-wrap' as another
// spelling of 'wrap'.
constexpr const char* median = R"(median(image, size=3, mode='reflect', cval=0.0, anchor=None, out=None)

Median filter over a size = (rows, cols) rectangle (an int for a square), both sides odd, for uint8,
int16, uint16 and float32; equal to scipy.ndimage.median_filter bit for bit in every mode ('reflect',
'nearest', 'mirror', 'constant' with cval, 'wrap'). anchor = (row, col) is the mask cell over the output
pixel, (size // 2) by default; scipy's origin is anchor - size // 2. Even sides are refused (scipy takes
them). The median cannot run in place: out overlapping image is filled through a copy.)";

// The mode merge described here is done by effectiveMode() in the module: at index -1 both modes
// read pixel 0.
constexpr const char* erode3x3 = R"(erode3x3(image, mode='reflect', cval=0.0, out=None)

Minimum over the 3x3 square, for uint8, uint16 and float32; equal to
scipy.ndimage.grey_erosion(image, size=(3, 3), mode=mode, cval=cval). For a one-pixel reach 'reflect'
and 'nearest' are the same extension, made by the library's border replication. Where a float32 window
holds NaN, or both +0.0 and -0.0, which one is written follows the library's operand order.)";

// Shares morph3x3() with erode3x3, so argument checks and border handling are the same for both.
constexpr const char* dilate3x3 = R"(dilate3x3(image, mode='reflect', cval=0.0, out=None)

Maximum over the 3x3 square, for uint8, uint16 and float32; equal to
scipy.ndimage.grey_dilation(image, size=(3, 3), mode=mode, cval=cval).)";

// Mirroring in numbers: with the one-row kernel [1, 2] the default anchor column is 1, and for
// neighbouring pixels 10, 20 the output at the first is 2 * 10 + 1 * 20 = 40.
constexpr const char* filter = R"(filter(image, kernel, anchor=None, mode='reflect', cval=0.0, out=None)

Convolution with a 2-D kernel (scipy.ndimage.convolve's orientation: the kernel is mirrored), any size.
uint8, int16, uint16 and float32 images use a float32 kernel, float64 images a float64 kernel. anchor =
(row, col) is the kernel cell that multiplies the pixel at the output's own position, (k // 2) by
default (scipy's origin 0, odd and even sizes alike). Sums are formed in the kernel's precision; integer
results are rounded half to even and saturated, where scipy truncates and wraps. Which outputs take the
library's fast paths depends on the image's width and alignment, so an integer result can differ by one
(float64 in the last bit) from another cut of the same image.)";

// has_reconstruct_erosion is a module attribute fixed when the binding is compiled; without it
// method='erosion' raises NotImplementedError.
constexpr const char* reconstruction =
    R"(reconstruction(seed, mask, method='dilation', connectivity=2, out=None)

Morphological reconstruction of seed under mask, uint8 or float32; equal to
skimage.morphology.reconstruction bit for bit (connectivity=2, the default, is its default 3x3 footprint;
connectivity=1 the cross). The result keeps the seed's dtype (scikit-image returns float64), and a seed
above the mask is clipped to it (scikit-image raises). method='erosion' needs a library with the
reconstruction by erosion (see has_reconstruct_erosion). The seed is not modified unless out=seed.)";

// Mind the two orders: center is (x, y) but output_shape is (rows, cols). An image of 4 rows and 6
// columns has the default center (2.5, 1.5).
constexpr const char* rotate =
    R"(rotate(image, angle, center=None, order=1, output_shape=None, smooth=False, cval=0.0, out=None)

Turns image (uint8, uint16, float32) by angle degrees counter-clockwise on the screen about center = (x, y)
= (col, row), by default ((cols - 1) / 2, (rows - 1) / 2), as skimage.transform.rotate does; the centre
lands on the centre of an output of output_shape = (rows, cols) (default: the input's). order 0 nearest,
1 linear, 3 cubic convolution (scikit-image's order 3 is a cubic spline). Pixels no source pixel maps to
keep cval; scikit-image also blends cval into the pixels along the turned image's edge, vek does not
(smooth=True smooths that edge). Quarter turns about a centre that maps pixels onto pixels are exact
copies (np.rot90).)";

// The other calls release the GIL while the library works, so the GIL does not keep this one apart
// from them; the caller has to.
constexpr const char* set_num_threads = R"(set_num_threads(n)

The library's process-wide thread count (n >= 1). Results do not depend on it. Change it only while no
call is running in another thread.)";

constexpr const char* get_num_threads = "get_num_threads()\n\nThe library's thread count.";

// The other keys are major, minor, build_major, build, name, version and build_date.
constexpr const char* version = R"(version()

The library's version record as a dict; 'variant' names the processor variant in use.)";

constexpr const char* status_string = "status_string(code)\n\nThe library's text for a status code.";

} // namespace docs
