// Reads the PNG files the viewer and the converter write: grey (colour type
// 0) and palette (colour type 3) images of bit depth 1 or 8, not interlaced.
// What comes back is the palette and one value (index or grey level) a pixel.
import { inflateSync } from 'node:zlib';

const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

function paeth(left, above, aboveLeft) {
  const estimate = left + above - aboveLeft;
  const toLeft = Math.abs(estimate - left);
  const toAbove = Math.abs(estimate - above);
  const toAboveLeft = Math.abs(estimate - aboveLeft);
  if (toLeft <= toAbove && toLeft <= toAboveLeft) return left;
  return toAbove <= toAboveLeft ? above : aboveLeft;
}

export function decodePng(bytes) {
  const data = Buffer.from(bytes);
  if (data.length < 8 || !data.subarray(0, 8).equals(SIGNATURE)) throw new Error('not a PNG');
  let header = null;
  let palette = Buffer.alloc(0);
  const compressed = [];
  for (let offset = 8; offset + 8 <= data.length;) {
    const length = data.readUInt32BE(offset);
    const type = data.toString('latin1', offset + 4, offset + 8);
    const body = data.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      header = {
        width: body.readUInt32BE(0), height: body.readUInt32BE(4), depth: body[8],
        colourType: body[9], interlace: body[12],
      };
    } else if (type === 'PLTE') {
      palette = Buffer.from(body);
    } else if (type === 'IDAT') {
      compressed.push(body);
    } else if (type === 'IEND') {
      break;
    }
    offset += 12 + length;
  }
  if (!header) throw new Error('PNG without IHDR');
  const { width, height, depth, colourType, interlace } = header;
  if (![0, 3].includes(colourType) || ![1, 8].includes(depth) || interlace !== 0) {
    throw new Error(`unexpected PNG form: type ${colourType}, depth ${depth}`);
  }
  const raw = inflateSync(Buffer.concat(compressed));
  const stride = Math.ceil((width * depth) / 8);
  const bytesPerPixel = Math.max(1, depth / 8);
  const pixels = new Uint8Array(width * height);
  let previous = new Uint8Array(stride);
  for (let y = 0; y < height; ++y) {
    const start = y * (stride + 1);
    const filter = raw[start];
    const row = new Uint8Array(raw.subarray(start + 1, start + 1 + stride));
    for (let i = 0; i < stride; ++i) {
      const left = i >= bytesPerPixel ? row[i - bytesPerPixel] : 0;
      const above = previous[i];
      const aboveLeft = i >= bytesPerPixel ? previous[i - bytesPerPixel] : 0;
      const add = [0, left, above, (left + above) >> 1, paeth(left, above, aboveLeft)][filter];
      row[i] = (row[i] + add) & 0xff;
    }
    for (let x = 0; x < width; ++x) {
      pixels[y * width + x] = depth === 8 ? row[x] : (row[x >> 3] >> (7 - (x & 7))) & 1;
    }
    previous = row;
  }
  return { width, height, depth, colourType, palette, pixels };
}

// Why two PNG images differ in palette or pixels, or null when they agree.
export function comparePng(expectedBytes, actualBytes) {
  const expected = decodePng(expectedBytes);
  const actual = decodePng(actualBytes);
  for (const field of ['width', 'height', 'depth', 'colourType']) {
    if (expected[field] !== actual[field]) {
      return `${field} ${actual[field]} where ${expected[field]} was expected`;
    }
  }
  if (!expected.palette.equals(actual.palette)) {
    return `palette ${actual.palette.toString('hex')} where ${expected.palette.toString('hex')} ` +
      'was expected';
  }
  let differing = 0;
  let first = -1;
  for (let i = 0; i < expected.pixels.length; ++i) {
    if (expected.pixels[i] !== actual.pixels[i]) {
      if (first < 0) first = i;
      ++differing;
    }
  }
  if (differing === 0) return null;
  const x = first % expected.width;
  const y = Math.floor(first / expected.width);
  return `${differing} pixels differ, the first at (${x}, ${y}): ${actual.pixels[first]} where ` +
    `${expected.pixels[first]} was expected`;
}
