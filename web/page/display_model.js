// How the display shows a pixel, as far as the prepare step needs it: the
// looks in linear light. (The page draws what the display shows through
// velmorn-view's own display model, src/view/display_model, compiled into
// the module; see page_images.js.) The display makes gray in time: a pixel
// set in n of the eight planes is dark for n/8 of the cycle, and the eye
// averages the light, so the pixel shows 1 - n/8 of white in linear light.
// A one-plane pixel is black or white. A display whose light does not
// follow its duty cycle has a response other than 1: the look becomes
// (1 - n/8)^response.

export const DEFAULT_RESPONSE = 1;
export const LEAST_RESPONSE = 0.3;
export const GREATEST_RESPONSE = 3;

// Whether a response is one the model takes: a number from 0.3 to 3.
export function isValidResponse(response) {
  return typeof response === 'number' && response >= LEAST_RESPONSE && response <= GREATEST_RESPONSE;
}

// The light of a pixel set in `set` of `planes` planes (1 or 8), in linear
// light from 0 (black) to 1 (white).
export function lookOf(set, planes, response = DEFAULT_RESPONSE) {
  return (1 - set / planes) ** response;
}

// An sRGB-encoded value from 0 to 1 in linear light, from 0 to 1.
export function srgbDecoded(encoded) {
  return encoded <= 0.04045 ? encoded / 12.92 : ((encoded + 0.055) / 1.055) ** 2.4;
}

// Linear light from 0 to 1 as sRGB encodes it, from 0 to 1: for pixels
// in linear light that a screen is to show, as a colour profile gives them.
export function srgbEncoded(linear) {
  return linear <= 0.0031308 ? 12.92 * linear : 1.055 * linear ** (1 / 2.4) - 0.055;
}
