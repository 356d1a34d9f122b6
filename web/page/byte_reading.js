// Numbers and text read from a file's bytes at a byte offset, and bytes
// joined from parts. `b` is a Uint8Array; nothing here checks bounds:
// a byte past the end reads as undefined, which the callers check first.

export const ascii = (bytes, at, count) => String.fromCharCode(...bytes.subarray(at, at + count));
export const be16 = (b, at) => (b[at] << 8) | b[at + 1];
export const be32 = (b, at) => ((b[at] << 24) >>> 0) + (b[at + 1] << 16) + (b[at + 2] << 8) + b[at + 3];
export const le16 = (b, at) => b[at] | (b[at + 1] << 8);
export const le24 = (b, at) => b[at] | (b[at + 1] << 8) | (b[at + 2] << 16);
// Signed, as BMP's header fields are.
export const le32s = (b, at) => b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (b[at + 3] << 24);
export const le32 = (b, at) => le32s(b, at) >>> 0;

// One Uint8Array of the parts, in order.
export function joinedBytes(parts) {
  const whole = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let at = 0;
  for (const part of parts) {
    whole.set(part, at);
    at += part.length;
  }
  return whole;
}
