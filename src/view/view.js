// The page of a gridharvest run: the map of the shown year (or of a composite), the colour
// bar, the regional average with the cell pointed at, and the drought area fraction.
// Everything it shows is in the page: GH_DATA, GH_CODING and the values' element; it makes no
// request.
"use strict";
(function () {
  const scriptStart = performance.now();
  const D = GH_DATA;
  // GMT's "roma" palette as the GMT scripts make it (makecpt -Croma -T-6/6 -D): the colours
  // at evenly spaced points from LOW to HIGH, linear between them, the end colours beyond;
  // written as RRGGBB in hexadecimal, read into red, green, blue, red ...
  const PALETTE = (
    "7e17007f1a01801d02812003822204832504842705852a06862c06872e078830088a32088b34098c360a8d380b8e3a0b" +
    "8f3c0c903e0d90400e91420f92440f934610944711954912964b12974d13984e149950149952159a53169b55179c5717" +
    "9d58189e5a199e5c199f5d1aa05f1ba1611ca2621ca2641da3651ea4671ea5681fa66a20a66c20a76d21a86f22a97023" +
    "a97223aa7324ab7525ac7726ad7826ad7a27ae7c28af7d29b07f2ab0802bb1822cb2842db3862eb4872fb58930b58b31" +
    "b68c32b78e33b89034b99235ba9437ba9538bb9739bc993bbd9b3cbe9d3ebf9f40c0a141c1a343c1a545c2a647c3a848" +
    "c4aa4ac5ac4cc6ae4fc7b051c7b253c8b455c9b658cab85acbba5dcbbc5fccbe62cdc064cec267cec46acfc66dcfc86f" +
    "d0ca72d0cc75d1cd78d1cf7bd2d17ed2d381d2d484d2d687d2d78ad2d98dd2da90d2dc93d2dd96d2de98d1df9bd1e19e" +
    "d1e2a1d0e3a3d0e4a6cfe5a8cee5abcde6adcce7b0cce7b2cbe8b4c9e9b6c8e9b8c7e9bac6eabcc4eabec3eac0c0eac3" +
    "beeac5bdeac6bbeac8b9eac9b7eacab5eaccb3e9cdb1e9ceafe8cfade8d0abe7d1a9e7d2a6e6d2a4e5d3a2e5d49fe4d4" +
    "9de3d59be2d598e1d695e0d693dfd690ded78eddd78bdcd789dad786d9d783d8d781d7d77ed5d77bd4d779d2d776d1d7" +
    "74cfd671ced66eccd66ccbd669c9d567c7d564c6d562c4d460c3d45dc1d35bbfd359bdd257bcd255bad153b8d151b7d0" +
    "4fb5d04db3cf4bb2ce49b0ce47aecd46accc44abcc43a9cb41a7cb40a6ca3ea4c93da2c93ca1c83a9fc7399dc7389cc6" +
    "379ac53698c53597c43495c33394c33292c23190c1308fc1308dc02f8cbf2e8abf2d88be2d87bd2c85bd2b84bc2b82bb" +
    "2a81bb297fba297eb9287cb9287ab82779b72677b72676b62574b52573b52471b4246fb3236eb3236cb2226ab12269b0" +
    "2167b02166af2064ae2062ae1f60ad1e5fac1e5dab1d5bab1d5aaa1c58a91b56a81b54a81a53a71951a6194fa5184da4" +
    "174ca4164aa31548a21446a11344a01242a011409f0f3f9e0e3d9d0c3b9c0b399c09379b07359a053399033198"
  ).match(/../g).map((pair) => parseInt(pair, 16));
  const MISSING_COLOUR = [170, 170, 170];
  // The cells a false discovery rate of 0.10 keeps (gridharvest-stats' default --fdr): those
  // whose Benjamini-Hochberg q is at most it. A p alone marks none: many would pass by chance.
  const FALSE_DISCOVERY_RATE = 0.10;
  const rows = D.lon.length;
  const years = D.years;
  const low = D.range[0];
  const high = D.range[1];
  const $ = (id) => document.getElementById(id);

  function colourOf(value) {
    const segments = PALETTE.length / 3 - 1;
    let x = ((value - low) / (high - low)) * segments;
    if (!(x > 0)) x = 0;
    if (x > segments) x = segments;
    const i = Math.min(Math.floor(x), segments - 1);
    const f = x - i;
    const c = [];
    for (let j = 0; j < 3; j++) {
      c.push(Math.round(PALETTE[i * 3 + j] + (PALETTE[i * 3 + 3 + j] - PALETTE[i * 3 + j]) * f));
    }
    return c;
  }

  // The values: codes, 0 for a missing value and c for (base + (c - 1) * step) / 1000, row by
  // row, year after year (codes[position * rows + row]). The page holds them as chunks of whole
  // years, each in base64 in an element of its own ("values-" and the chunk from 0): the first
  // before this script, the others after it, still being read while it runs.
  // A chunk is the differences of its codes from a prediction, folded (0, -1, 1, -2 ... as 0, 1,
  // 2, 3 ...), each coded as a symbol in the chunk's canonical Huffman code, bits read least
  // significant first as deflate reads them, then the difference's bits below the symbol's: a
  // difference d below 16 is the symbol d; above, the symbol is 16 + 8 (w - 5) + the three bits
  // below d's leading one (w being d's bit width) and d's lowest w - 4 bits follow. A chunk is
  // decoded when a year of it is first needed, and the others once the page is read, one a task.
  const C = GH_CODING;
  const CENTRE = 0, PREVIOUS_YEAR = 1, PREVIOUS_CELL = 2;
  const LONGEST = 12;  // bits of a symbol's code at most
  const codes = new Uint16Array(rows * years.length);
  const chunkOf = new Int32Array(years.length);  // the chunk of each year position
  C.chunks.forEach(([first, count], c) => chunkOf.fill(c, first, first + count));
  const decoded = new Uint8Array(C.chunks.length);
  let undecoded = C.chunks.length, failed = false;
  const reading = () => document.readyState === "loading";
  const table = new Int32Array(1 << LONGEST);
  const damaged = () => new Error("the page's values are damaged");
  // The decoding table of a chunk's code lengths (a hexadecimal digit a symbol): for every
  // LONGEST bits ahead, the code's length, the bits after it and the smallest difference of its
  // symbol, as length | extra << 4 | base << 8.
  function decodingTable(lengths) {
    table.fill(0);
    const count = new Int32Array(LONGEST + 1), next = new Int32Array(LONGEST + 2);
    const length = Array.from(lengths, (digit) => parseInt(digit, 16));
    for (const l of length) if (!(l <= LONGEST)) throw damaged(); else count[l]++;
    count[0] = 0;
    for (let bits = 1, code = 0; bits <= LONGEST; bits++) {
      code = (code + count[bits - 1]) << 1;
      next[bits] = code;
    }
    length.forEach((l, symbol) => {
      if (l === 0) return;
      const code = next[l]++;
      let reversed = 0;
      for (let b = 0; b < l; b++) reversed |= ((code >> b) & 1) << (l - 1 - b);
      const extra = symbol < 16 ? 0 : ((symbol - 16) >> 3) + 1;
      const base = symbol < 16 ? symbol : (8 + ((symbol - 16) & 7)) << extra;
      const entry = l | (extra << 4) | (base << 8);
      for (let i = reversed; i < table.length; i += 1 << l) table[i] = entry;
    });
  }
  // The folded differences of a chunk's `n` values from its bytes into `out`; the bits read.
  function differences(bytes, out, n) {
    const mask = (1 << LONGEST) - 1;
    let bit = 0;
    for (let i = 0; i < n; i++) {
      // Four bytes from the one holding the next bit: 25 bits at least, a symbol and its bits
      // take 24 at most.
      const p = bit >> 3;
      const word = (bytes[p] | (bytes[p + 1] << 8) | (bytes[p + 2] << 16) | (bytes[p + 3] << 24)) >>>
        (bit & 7);
      const entry = table[word & mask];
      const length = entry & 15, extra = (entry >> 4) & 15;
      out[i] = (entry >>> 8) + ((word >>> length) & ((1 << extra) - 1));
      bit += length + extra;
    }
    return bit;
  }
  function bytesOf(text) {
    if (Uint8Array.fromBase64) return Uint8Array.fromBase64(text);
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }
  // Decodes chunk c unless it is decoded, or not yet read; whether its codes are there.
  function decodeChunk(c) {
    if (decoded[c] || failed) return !failed;
    if (c > 0 && reading()) return false;
    decoded[c] = 1;
    undecoded--;
    try {
      const [first, count, predictor, size, lengths] = C.chunks[c];
      const element = $("values-" + c);
      const text = element ? element.textContent : "";
      if (text.length !== (size / 3) * 4) throw damaged();
      const bytes = bytesOf(text);
      const n = rows * count;
      // out[i] = prediction + difference i, modulo 2^16 as the codes were told apart; first the
      // folded differences themselves.
      const out = codes.subarray(first * rows, first * rows + n);
      decodingTable(lengths);
      // The bits must end before the chunk's four zero bytes at least.
      if (differences(bytes, out, n) > (size - 4) * 8 || bytes.length !== size) throw damaged();
      const unfolded = (u) => (u >>> 1) ^ -(u & 1);
      if (predictor === PREVIOUS_YEAR) {
        // The same cell a year before is rows back; the middle code in the chunk's first year.
        const start = Math.min(rows, n);
        for (let i = 0; i < start; i++) out[i] = C.centre + unfolded(out[i]);
        for (let i = start; i < n; i++) out[i] = out[i - rows] + unfolded(out[i]);
      } else if (predictor === PREVIOUS_CELL) {
        for (let i = 0; i < n; i += rows) {
          out[i] = C.centre + unfolded(out[i]);
          for (let j = i + 1; j < i + rows; j++) out[j] = out[j - 1] + unfolded(out[j]);
        }
      } else {
        for (let i = 0; i < n; i++) out[i] = C.centre + unfolded(out[i]);
      }
    } catch (error) {
      failed = true;
      codes.fill(0);
      addNote("The map cannot be shown: " + error.message);
      console.error(error);
    }
    if (undecoded === 0) {
      timing.allDecoded = performance.now();
      allDecoded();
    }
    return !failed;
  }
  // Whether the codes of year position k are there, decoded when they are not yet.
  function yearCodes(k) {
    return C.chunks.length === 0 || decodeChunk(chunkOf[k]);
  }
  function allCodes() {
    let all = true;
    for (let c = 0; c < C.chunks.length; c++) all = decodeChunk(c) && all;
    return all;
  }
  let allDecoded;
  const complete = new Promise((resolve) => { allDecoded = resolve; });
  if (undecoded === 0) allDecoded();
  // Values beyond the stored range (C.lowest to C.highest thousandths) have a code of their
  // own below or above the others (C.below, C.above; 0 where there are none), and stand for
  // the range's bound.
  const lowestValue = C.lowest / 1000, highestValue = C.highest / 1000;
  function valueOf(c) {
    if (c === 0) return null;
    if (c === C.below) return lowestValue;
    if (c === C.above) return highestValue;
    return (C.base + (c - 1) * C.step) / 1000;
  }
  // What is said of a value beyond the stored range; null for the others.
  function beyondText(c) {
    if (c !== 0 && c === C.below) return "below " + lowestValue + " (beyond the values stored)";
    if (c !== 0 && c === C.above) return "above " + highestValue + " (beyond the values stored)";
    return null;
  }
  const within = (v) => (v === null ? null : Math.min(highestValue, Math.max(lowestValue, v)));
  const decimals = C.step < 10 ? 3 : C.step < 100 ? 2 : C.step < 1000 ? 1 : 0;
  const stepText = (C.step / 1000).toFixed(decimals);
  const numberText = (v, d) => (v === null || v === undefined ? "missing" : v.toFixed(d));

  // Colours of every code, as the canvas's 32-bit pixels (RGBA in memory order).
  const codeCount = Math.min(C.codes, 1 << 16);
  const littleEndian = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;
  function pixel(c) {
    return littleEndian
      ? ((255 << 24) | (c[2] << 16) | (c[1] << 8) | c[0]) >>> 0
      : ((c[0] << 24) | (c[1] << 16) | (c[2] << 8) | 255) >>> 0;
  }
  const codeColours = new Uint32Array(codeCount);
  for (let c = 0; c < codeCount; c++) {
    // Those beyond the stored range in the end colours, whatever the colour range.
    codeColours[c] = pixel(c === 0 ? MISSING_COLOUR : c === C.below ? colourOf(-Infinity)
      : c === C.above ? colourOf(Infinity) : colourOf(valueOf(c)));
  }

  // The grid: the longitudes and the latitudes present, sorted, each once (as many as the
  // cells at most, whatever the grid's spacing); each cell is drawn as a tile (tilesOf), the
  // outer ones as far outwards as inwards, an axis of one coordinate the narrowest half tile of
  // the other (a lone cell a quarter of a degree), as the generator works out the map's region.
  function axisOf(coordinates) {
    const sorted = Float64Array.from(coordinates).sort();
    let n = 0;
    for (let i = 0; i < sorted.length; i++) {
      if (n === 0 || sorted[i] !== sorted[n - 1]) sorted[n++] = sorted[i];
    }
    return sorted.slice(0, n);
  }
  const lonAxis = axisOf(D.lon), latAxis = axisOf(D.lat);
  const columns = lonAxis.length, gridRows = latAxis.length;
  let narrowest = Infinity;
  for (const axis of [lonAxis, latAxis]) {
    for (let i = 1; i < axis.length; i++) narrowest = Math.min(narrowest, (axis[i] - axis[i - 1]) / 2);
  }
  if (narrowest === Infinity) narrowest = 0.25;
  // The tiles of an axis: coordinate i's runs from low[i] to high[i], halfway to the next
  // coordinate on either side, but toward one more than twice as far as the one on its other
  // side only as far as toward that one: a gap between two regions of cells, or around a cell
  // apart, is left blank instead of filled by the tiles beside it.
  function tilesOf(axis) {
    const n = axis.length, low = new Float64Array(n), high = new Float64Array(n);
    for (let i = 0; i < n; i++) {
      const before = i > 0 ? axis[i] - axis[i - 1] : NaN;
      const after = i + 1 < n ? axis[i + 1] - axis[i] : NaN;
      const back = isNaN(before) ? (isNaN(after) ? 2 * narrowest : after) : before;
      const ahead = isNaN(after) ? back : after;
      low[i] = axis[i] - (back <= 2 * ahead ? back : ahead) / 2;
      high[i] = axis[i] + (ahead <= 2 * back ? ahead : back) / 2;
    }
    return { low, high };
  }
  const lonTiles = tilesOf(lonAxis), latTiles = tilesOf(latAxis);
  // The tile that holds `value`; -1 where none does.
  function tileOf(tiles, value) {
    const { low, high } = tiles;
    if (!(low.length > 0 && value >= low[0])) return -1;
    let lowest = 0, highest = low.length - 1;
    while (lowest < highest) {
      const middle = (lowest + highest + 1) >> 1;
      if (low[middle] <= value) lowest = middle; else highest = middle - 1;
    }
    return value < high[lowest] ? lowest : -1;
  }
  // The coordinate of `axis` at `value` (within half of the tables' last decimal); -1 if none.
  function indexIn(axis, value) {
    let lowest = 0, highest = axis.length - 1;
    while (lowest < highest) {
      const middle = (lowest + highest) >> 1;
      if (axis[middle] < value) lowest = middle + 1; else highest = middle;
    }
    let best = -1;
    for (const i of [lowest - 1, lowest]) {
      if (i >= 0 && i < axis.length && Math.abs(axis[i] - value) <= 5e-5 &&
        (best < 0 || Math.abs(axis[i] - value) < Math.abs(axis[best] - value))) best = i;
    }
    return best;
  }
  // The cell of each tile (the last row of a cell listed twice): a table of every tile where
  // the tiles are not many more than the cells, else a map of the tiles that hold one, so that
  // a sparse grid takes memory by its cells.
  const dense = columns * gridRows <= Math.max(4 * rows, 1 << 20);
  const cellAt = dense ? new Int32Array(columns * gridRows).fill(-1) : new Map();
  function cellOf(column, row) {
    if (column < 0 || row < 0) return -1;
    const key = row * columns + column;
    if (dense) return cellAt[key];
    const r = cellAt.get(key);
    return r === undefined ? -1 : r;
  }
  for (let r = 0; r < rows; r++) {
    const key = indexIn(latAxis, D.lat[r]) * columns + indexIn(lonAxis, D.lon[r]);
    if (dense) cellAt[key] = r; else cellAt.set(key, r);
  }

  // The map: longitude and latitude scaled alike at the middle latitude, a degree beyond the
  // outer tiles.
  const dxDeg = 2 * narrowest;
  const view = rows > 0 ? {
    west: lonTiles.low[0] - 1, east: lonTiles.high[columns - 1] + 1,
    south: latTiles.low[0] - 1, north: latTiles.high[gridRows - 1] + 1,
  } : { west: -1.25, east: 1.25, south: -1.25, north: 1.25 };
  const map = $("map");
  const margin = 34;
  const widthWanted = Math.max(320, Math.min(960, window.innerWidth - 40)) - 2 * margin;
  const stretch = Math.max(0.2, Math.cos((((view.north + view.south) / 2) * Math.PI) / 180));
  const spanX = (view.east - view.west) * stretch, spanY = view.north - view.south;
  const scale = Math.min(widthWanted / spanX, 560 / spanY);
  map.width = Math.round(spanX * scale) + 2 * margin;
  map.height = Math.round(spanY * scale) + 2 * margin;
  const xOf = (lon) => margin + (lon - view.west) * stretch * scale;
  const yOf = (lat) => margin + (view.north - lat) * scale;
  const mapContext = map.getContext("2d");
  // The tile column under each pixel column of the map's inside and the tile row under each
  // pixel row (-1 where there is none), and the map drawn from them: whatever the number of
  // cells or the spacing of the grid, its memory and its drawing go by the map's pixels. The
  // pixel rows over one tile row are bands alike: each band is kept as its runs of pixels over
  // one cell (first pixel, end, cell), so that a map is a fill a run and a copy a pixel row.
  const innerWidth = map.width - 2 * margin, innerHeight = map.height - 2 * margin;
  const columnOf = new Int32Array(innerWidth).fill(-1), rowOf = new Int32Array(innerHeight).fill(-1);
  if (rows > 0) {
    for (let x = 0; x < innerWidth; x++) {
      columnOf[x] = tileOf(lonTiles, view.west + (x + 0.5) / (stretch * scale));
    }
    for (let y = 0; y < innerHeight; y++) rowOf[y] = tileOf(latTiles, view.north - (y + 0.5) / scale);
  }
  const pixelCell = (x, y) => cellOf(columnOf[x], rowOf[y]);
  const bands = [];  // [first pixel row, end, runs as first, end, cell ...]
  for (let y = 0; y < innerHeight;) {
    let end = y + 1;
    while (end < innerHeight && rowOf[end] === rowOf[y]) end++;
    const runs = [];
    for (let x = 0; x < innerWidth;) {
      const cell = pixelCell(x, y);
      let runEnd = x + 1;
      while (runEnd < innerWidth && columnOf[runEnd] === columnOf[x]) runEnd++;
      if (cell >= 0) runs.push(x, runEnd, cell);
      x = runEnd;
    }
    bands.push([y, end, Int32Array.from(runs)]);
    y = end;
  }
  const mapImage = mapContext.createImageData(innerWidth, innerHeight);
  const mapPixels = new Uint32Array(mapImage.data.buffer);

  // Coastlines and borders, drawn once over a transparent layer.
  const layer = document.createElement("canvas");
  layer.width = map.width;
  layer.height = map.height;
  (function () {
    const g = layer.getContext("2d");
    const stroke = (lines, colour, width, dash) => {
      g.strokeStyle = colour;
      g.lineWidth = width;
      g.setLineDash(dash);
      g.beginPath();
      for (const line of lines) {
        for (let i = 0; i < line.length; i += 2) {
          const x = xOf(line[i]), y = yOf(line[i + 1]);
          if (i === 0) g.moveTo(x, y); else g.lineTo(x, y);
        }
      }
      g.stroke();
    };
    stroke(D.shores, "#333", 0.8, []);
    stroke(D.borders, "#555", 0.7, [4, 3]);
  })();

  function frame() {
    const g = mapContext;
    g.strokeStyle = "#000";
    g.lineWidth = 1;
    g.setLineDash([]);
    g.strokeRect(margin - 0.5, margin - 0.5, map.width - 2 * margin + 1, map.height - 2 * margin + 1);
    g.fillStyle = "#222";
    g.font = "11px system-ui, sans-serif";
    const step = niceStep((view.east - view.west) / 6);
    g.textAlign = "center";
    g.textBaseline = "top";
    for (let lon = Math.ceil(view.west / step) * step; lon <= view.east; lon += step) {
      g.fillText(degreeText(lon, "E", "W"), xOf(lon), map.height - margin + 4);
    }
    const stepY = niceStep((view.north - view.south) / 5);
    g.textAlign = "right";
    g.textBaseline = "middle";
    for (let lat = Math.ceil(view.south / stepY) * stepY; lat <= view.north; lat += stepY) {
      g.fillText(degreeText(lat, "N", "S"), margin - 4, yOf(lat));
    }
  }
  function degreeText(v, positive, negative) {
    const r = Math.round(v * 100) / 100;
    return r === 0 ? "0\u00b0" : Math.abs(r) + "\u00b0" + (r > 0 ? positive : negative);
  }
  function niceStep(rough) {
    const power = Math.pow(10, Math.floor(Math.log10(rough)));
    for (const m of [1, 2, 5, 10]) if (m * power >= rough) return m * power;
    return 10 * power;
  }

  // Composites: their means on the same grid, significant cells marked; the colour of each
  // cell's mean (0 for a cell not in the composite).
  const composites = D.composites.map((c) => {
    const entryOf = new Int32Array(rows).fill(-1);
    const cellColours = new Uint32Array(rows);
    for (let i = 0; i < c.lon.length; i++) {
      const r = cellOf(indexIn(lonAxis, c.lon[i]), indexIn(latAxis, c.lat[i]));
      if (r < 0) continue;
      entryOf[r] = i;
      cellColours[r] = pixel(c.means[i] === null ? MISSING_COLOUR : colourOf(c.means[i]));
    }
    return Object.assign({ entryOf, cellColours }, c);
  });

  // What is shown: a year position, or a composite (shown.composite >= 0).
  const shown = { position: 0, composite: -1 };
  // Milliseconds since navigation: the script started (the first chunk read), the first map
  // drawn and the frame that shows it, the page read, every value decoded; and the last map's
  // drawing time.
  const timing = {
    scriptStart, firstMap: null, firstMapFrame: null, pageRead: null, allDecoded: null,
    lastDraw: null,
  };
  let mapDrawn;
  const ready = new Promise((resolve) => { mapDrawn = resolve; });
  let pointed = -1, pinned = -1;

  function drawMap() {
    const started = performance.now();
    const white = pixel([255, 255, 255]);
    mapPixels.fill(white);
    const colourOfCell = shown.composite >= 0 ? composites[shown.composite].cellColours : null;
    const offset = shown.position * rows;
    if (colourOfCell || years.length > 0) {
      for (const [first, end, runs] of bands) {
        const at = first * innerWidth;
        for (let i = 0; i < runs.length; i += 3) {
          const r = runs[i + 2];
          const colour = colourOfCell ? colourOfCell[r] || white : codeColours[codes[offset + r]];
          mapPixels.fill(colour, at + runs[i], at + runs[i + 1]);
        }
        for (let y = first + 1; y < end; y++) mapPixels.copyWithin(y * innerWidth, at, at + innerWidth);
      }
    }
    const g = mapContext;
    g.fillStyle = "#fff";
    g.fillRect(0, 0, map.width, map.height);
    g.putImageData(mapImage, margin, margin);
    if (shown.composite >= 0) {
      const c = composites[shown.composite];
      g.fillStyle = "#000";
      for (let i = 0; i < c.q.length; i++) {
        if (c.q[i] !== null && c.q[i] <= FALSE_DISCOVERY_RATE) {
          g.beginPath();
          g.arc(xOf(c.lon[i]), yOf(c.lat[i]), Math.max(1.2, Math.min(3, dxDeg * scale * 0.18)), 0, 2 * Math.PI);
          g.fill();
        }
      }
    }
    // The lines reach past the map; only its inside is copied.
    const inner = [margin, margin, map.width - 2 * margin, map.height - 2 * margin];
    g.drawImage(layer, ...inner, ...inner);
    frame();
    timing.lastDraw = performance.now() - started;
    if (timing.firstMap === null) {
      timing.firstMap = performance.now();
      // The frame that shows it on the screen.
      requestAnimationFrame(() => { timing.firstMapFrame = performance.now(); });
      mapDrawn();
    }
  }

  function drawBar() {
    const bar = $("bar");
    bar.width = map.width;
    const g = bar.getContext("2d");
    const x0 = map.width * 0.125, width = map.width * 0.75, y0 = 4, h = 14;
    for (let i = 0; i < width; i++) {
      const c = colourOf(low + ((high - low) * (i + 0.5)) / width);
      g.fillStyle = "rgb(" + c + ")";
      g.fillRect(x0 + i, y0, 1, h);
    }
    g.strokeStyle = "#000";
    g.strokeRect(x0 - 0.5, y0 - 0.5, width + 1, h + 1);
    g.fillStyle = "#222";
    g.font = "11px system-ui, sans-serif";
    g.textAlign = "center";
    g.textBaseline = "top";
    const step = niceStep((high - low) / 6);
    for (let v = Math.ceil(low / step) * step; v <= high + 1e-9; v += step) {
      const x = x0 + ((v - low) / (high - low)) * width;
      g.fillRect(x, y0 + h, 1, 4);
      g.fillText(String(Math.round(v * 1000) / 1000), x, y0 + h + 5);
    }
    g.font = "13px system-ui, sans-serif";
    g.fillText(D.label, map.width / 2, y0 + h + 20);
    g.fillStyle = "rgb(" + MISSING_COLOUR + ")";
    g.fillRect(x0 + width + 14, y0, 14, h);
    g.fillStyle = "#222";
    g.textAlign = "left";
    g.textBaseline = "middle";
    g.fillText("missing", x0 + width + 32, y0 + h / 2);
  }

  // Charts over whole years: the regional average (and the cell pointed at), the area fraction.
  const allYears = years.concat(D.average.years);
  const firstYear = allYears.length ? Math.min.apply(null, allYears) : 0;
  const lastYear = allYears.length ? Math.max.apply(null, allYears) : 1;
  function chartFrame(canvas, lowValue, highValue) {
    canvas.width = map.width;
    const left = margin + 10, right = canvas.width - 12, top = 10, bottom = canvas.height - 24;
    const span = Math.max(1, lastYear - firstYear);
    return {
      left, right, top, bottom,
      x: (year) => left + ((year - firstYear) / span) * (right - left),
      y: (v) => bottom - ((v - lowValue) / (highValue - lowValue)) * (bottom - top),
      year: (x) => Math.round(firstYear + ((x - left) / (right - left)) * span),
    };
  }
  function axes(g, f, lowValue, highValue, digits) {
    g.strokeStyle = "#999";
    g.lineWidth = 1;
    g.setLineDash([]);
    g.strokeRect(f.left, f.top, f.right - f.left, f.bottom - f.top);
    g.fillStyle = "#222";
    g.font = "11px system-ui, sans-serif";
    g.textAlign = "center";
    g.textBaseline = "top";
    const step = niceStep(Math.max(1, (lastYear - firstYear) / 10));
    for (let y = Math.ceil(firstYear / step) * step; y <= lastYear; y += step) {
      g.fillText(String(y), f.x(y), f.bottom + 4);
    }
    g.textAlign = "right";
    g.textBaseline = "middle";
    const vStep = niceStep((highValue - lowValue) / 5);
    for (let v = Math.ceil(lowValue / vStep) * vStep; v <= highValue + 1e-9; v += vStep) {
      g.fillText(v.toFixed(digits), f.left - 4, f.y(v));
      g.strokeStyle = "#eee";
      g.beginPath();
      g.moveTo(f.left + 1, f.y(v));
      g.lineTo(f.right - 1, f.y(v));
      g.stroke();
    }
  }
  // A line through the points, broken where a value is missing or a year is skipped; a value
  // beyond the stored range at its bound.
  function series(g, f, xs, vs, colour, width) {
    g.strokeStyle = colour;
    g.lineWidth = width;
    g.beginPath();
    let open = false;
    for (let i = 0; i < xs.length; i++) {
      if (vs[i] === null || (i > 0 && xs[i] !== xs[i - 1] + 1)) open = false;
      if (vs[i] === null) continue;
      const v = within(vs[i]);
      if (open) g.lineTo(f.x(xs[i]), f.y(v)); else g.moveTo(f.x(xs[i]), f.y(v));
      open = true;
    }
    g.stroke();
  }
  function marker(g, f) {
    if (shown.composite >= 0 || years.length === 0) return;
    g.strokeStyle = "#c00";
    g.lineWidth = 1.5;
    g.beginPath();
    g.moveTo(f.x(years[shown.position]), f.top);
    g.lineTo(f.x(years[shown.position]), f.bottom);
    g.stroke();
  }
  function cellSeries(r) {
    const vs = new Array(years.length);
    for (let k = 0; k < years.length; k++) vs[k] = valueOf(codes[k * rows + r]);
    return vs;
  }
  // Each chart is drawn once per cell shown into a canvas of its own; a change of year copies it
  // and draws the marker only.
  const chartBases = {};
  function showChart(id, key, draw) {
    const canvas = $(id);
    let base = chartBases[id];
    if (!base || base.key !== key) {
      const c = document.createElement("canvas");
      c.height = canvas.height;
      base = chartBases[id] = { key, canvas: c, frame: draw(c) };
    }
    canvas.width = base.canvas.width;
    const g = canvas.getContext("2d");
    g.drawImage(base.canvas, 0, 0);
    marker(g, base.frame);
  }
  function drawSeries() {
    // A cell's series once every chunk is read.
    const pointedAt = pointed >= 0 ? pointed : pinned;
    const cell = pointedAt >= 0 && allCodes() ? pointedAt : -1;
    showChart("series", cell, (canvas) => seriesChart(canvas, cell));
    $("series-legend").textContent = "Regional average (black)" + (cell >= 0
      ? "; cell " + D.lon[cell] + ", " + D.lat[cell] + " (blue)" : "") +
      ". Click the chart to show a year.";
  }
  function seriesChart(canvas, cell) {
    const cellValues = cell >= 0 ? cellSeries(cell) : [];
    let lo = Infinity, hi = -Infinity;
    for (const value of D.average.means.concat(cellValues)) {
      if (value === null) continue;
      const v = within(value);
      lo = Math.min(lo, v);
      hi = Math.max(hi, v);
    }
    if (!(lo <= hi)) { lo = -1; hi = 1; }
    if (hi - lo < 1e-6) { lo -= 1; hi += 1; }
    const f = chartFrame(canvas, lo, hi);
    const g = canvas.getContext("2d");
    g.clearRect(0, 0, canvas.width, canvas.height);
    axes(g, f, lo, hi, hi - lo < 2 ? 2 : 1);
    if (lo < 0 && hi > 0) {
      g.strokeStyle = "#bbb";
      g.beginPath();
      g.moveTo(f.left, f.y(0));
      g.lineTo(f.right, f.y(0));
      g.stroke();
    }
    series(g, f, D.average.years, D.average.means, "#000", 1.4);
    if (cell >= 0) series(g, f, years, cellValues, "#1f6fd1", 1);
    return f;
  }
  const area = D.areas.length ? D.areas[0] : null;
  function drawArea() {
    if (!area) return;
    $("area").hidden = false;
    showChart("area", 0, areaChart);
    $("area-legend").textContent = "Drought area fraction (" + area.name + ")" +
      (D.events.length ? ", drought events shaded" : "") + ".";
  }
  function areaChart(canvas) {
    const f = chartFrame(canvas, 0, 1);
    const g = canvas.getContext("2d");
    g.clearRect(0, 0, canvas.width, canvas.height);
    g.fillStyle = "rgba(214, 120, 30, 0.25)";
    for (const e of D.events) {
      g.fillRect(f.x(e[0] - 0.5), f.top, Math.max(1, f.x(e[1] + 0.5) - f.x(e[0] - 0.5)), f.bottom - f.top);
    }
    axes(g, f, 0, 1, 1);
    series(g, f, area.years, area.fractions, "#8a4b08", 1.2);
    return f;
  }

  function info(r) {
    const el = $("info");
    if (r < 0) return;
    let text = "lon " + D.lon[r] + ", lat " + D.lat[r] + ": ";
    if (shown.composite >= 0) {
      const c = composites[shown.composite];
      const i = c.entryOf[r];
      text += i < 0 ? "not in the composite"
        : "mean " + numberText(c.means[i], 3) + (c.p.length ? ", p " + numberText(c.p[i], 4) : "") +
          (c.q.length ? ", q " + numberText(c.q[i], 4) : "");
    } else if (years.length > 0) {
      const code = codes[shown.position * rows + r];
      text += years[shown.position] + " value " + (beyondText(code) ||
        numberText(valueOf(code), decimals) + (C.step > 1 ? " (stored to " + stepText + ")" : ""));
    }
    el.textContent = text;
  }

  // The address follows the map, but browsers refuse (Firefox with an exception) more than
  // about a hundred address changes in ten seconds: while the years run by (playing, a key
  // held down), the address is set at most every 300 ms, and once more when they stop.
  let fragmentSet = -Infinity, fragmentTimer = null;
  function setFragment(fragment) {
    if (!fragment) return;
    clearTimeout(fragmentTimer);
    const write = () => {
      fragmentSet = performance.now();
      try {
        if (location.hash !== fragment) history.replaceState(null, "", fragment);
      } catch (e) {
        // Refused for now; the next change of year sets it.
      }
    };
    if (performance.now() - fragmentSet >= 300) write();
    else fragmentTimer = setTimeout(write, 300);
  }

  // Showing a year position or a composite everywhere: map, charts, controls, title, address.
  let waiting = null;  // what to show once the page is read
  function show(position, composite) {
    position = Math.max(0, Math.min(years.length - 1, position));
    if (composite < 0 && !yearCodes(position) && !failed) {
      waiting = [position, composite];
      return;
    }
    waiting = null;
    shown.position = position;
    shown.composite = composite;
    drawMap();
    drawSeries();
    drawArea();
    const label = composite >= 0 ? "composite " + composites[composite].name
      : years.length ? String(years[shown.position]) : "";
    document.title = "gridharvest " + label + (D.title ? " " + D.title : "");
    $("heading").textContent = document.title;
    $("shown").textContent = label;
    const c = composite >= 0 ? composites[composite] : null;
    $("map-legend").textContent = !c ? ""
      : (c.q.length ? "\u25CF q \u2264 0.10, false discovery rate    " : "") +
        "\u25A0 grey: no value";
    $("slider").value = String(shown.position);
    $("list").value = composite >= 0 ? "c" + composite : "y" + shown.position;
    const fragment = composite >= 0 ? "#composite=" + (composite + 1)
      : years.length ? "#year=" + years[shown.position] : "";
    setFragment(fragment);
    info(pointed >= 0 ? pointed : pinned);
  }
  function showYear(year) {
    const position = years.indexOf(year);
    if (position >= 0) show(position, -1);
    return position >= 0;
  }
  function fromFragment() {
    const year = /year=(-?\d+)/.exec(location.hash);
    const composite = /composite=(\d+)/.exec(location.hash);
    if (composite && +composite[1] >= 1 && +composite[1] <= composites.length) {
      show(shown.position, +composite[1] - 1);
    } else if (!(year && showYear(+year[1]))) {
      show(shown.position, -1);
    }
  }

  // Controls.
  const slider = $("slider");
  slider.max = String(Math.max(0, years.length - 1));
  slider.disabled = years.length < 2;
  slider.addEventListener("input", () => show(+slider.value, -1));
  const list = $("list");
  years.forEach((y, k) => list.add(new Option(String(y), "y" + k)));
  composites.forEach((c, i) => list.add(new Option("composite " + c.name, "c" + i)));
  list.addEventListener("change", () => {
    const v = list.value;
    if (v[0] === "c") show(shown.position, +v.slice(1)); else show(+v.slice(1), -1);
  });
  function step(by) {
    if (years.length === 0) return;
    show((shown.position + by + years.length) % years.length, -1);
  }
  let playing = null;
  $("play").disabled = years.length < 2;
  $("play").addEventListener("click", () => {
    if (playing) {
      clearInterval(playing);
      playing = null;
      $("play").textContent = "Play";
    } else {
      playing = setInterval(() => step(1), 150);
      $("play").textContent = "Pause";
    }
  });
  document.addEventListener("keydown", (event) => {
    const target = event.target;
    if (target && (target.tagName === "INPUT" || target.tagName === "SELECT")) return;
    if (event.key === "ArrowRight" || event.key === "ArrowUp") step(1);
    else if (event.key === "ArrowLeft" || event.key === "ArrowDown") step(-1);
    else return;
    event.preventDefault();
  });
  window.addEventListener("hashchange", fromFragment);

  function cellUnder(event) {
    const box = map.getBoundingClientRect();
    const x = event.clientX - box.left, y = event.clientY - box.top;
    const column = Math.floor(x) - margin, row = Math.floor(y) - margin;
    if (column < 0 || column >= innerWidth || row < 0 || row >= innerHeight) return -1;
    return pixelCell(column, row);
  }
  map.addEventListener("mousemove", (event) => {
    const r = cellUnder(event);
    if (r === pointed) return;
    pointed = r;
    info(r >= 0 ? r : pinned);
    drawSeries();
  });
  map.addEventListener("mouseleave", () => {
    pointed = -1;
    info(pinned);
    drawSeries();
  });
  map.addEventListener("click", (event) => {
    pinned = cellUnder(event);
    info(pinned);
    drawSeries();
  });
  for (const id of ["series", "area"]) {
    $(id).addEventListener("click", (event) => {
      const f = chartFrame({ width: 0, height: $(id).height }, 0, 1);
      const box = $(id).getBoundingClientRect();
      const wanted = f.year(event.clientX - box.left);
      let best = 0;
      for (let k = 0; k < years.length; k++) {
        if (Math.abs(years[k] - wanted) < Math.abs(years[best] - wanted)) best = k;
      }
      if (years.length) show(best, -1);
    });
  }

  function addNote(text) {
    const p = document.createElement("p");
    p.textContent = text;
    $("notes").appendChild(p);
  }
  D.notes.concat(C.notes).forEach(addNote);
  drawBar();
  // The first map, and once the page is read, what waited for it and the other chunks of values
  // in tasks of a few milliseconds, so that the page answers meanwhile. Each task is a message
  // the page sends itself: nested timers would each be held back by 4 ms.
  fromFragment();
  const TASK_MS = 8;
  function pageRead() {
    timing.pageRead = performance.now();
    if (waiting) show(waiting[0], waiting[1]);
    drawSeries();
    const tasks = new MessageChannel();
    let next = 0;
    tasks.port1.onmessage = () => {
      const start = performance.now();
      while (next < C.chunks.length && performance.now() - start < TASK_MS) decodeChunk(next++);
      if (next < C.chunks.length) tasks.port2.postMessage(null);
    };
    tasks.port2.postMessage(null);
  }
  if (reading()) document.addEventListener("DOMContentLoaded", pageRead);
  else pageRead();

  // For tests and benchmarks: where a cell is drawn, what is shown, how long drawing took.
  window.gridharvestView = {
    cellCentre: (lon, lat) => [Math.floor(xOf(lon)), Math.floor(yOf(lat))],
    colourOf,
    shown: () => (shown.composite >= 0 ? null : years[shown.position]),
    showYear,
    // The value stored for row r (from 0) in year position k (from 0), null when missing.
    valueAt: (r, k) => (yearCodes(k) ? valueOf(codes[k * rows + r]) : undefined),
    codingOf: () => C.chunks.map((chunk) => chunk[2]),  // each chunk's predictor
    timing,
    ready,  // settled once the first map is drawn
    complete,  // settled once every value is decoded
  };
})();
