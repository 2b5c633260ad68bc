// The page of a gridharvest run: the map of the shown year (or of a composite), the colour
// bar, the regional average with the cell pointed at, and the drought area fraction.
// Everything it shows is in GH_DATA; the page makes no request.
"use strict";
(function () {
  const scriptStart = performance.now();
  const D = GH_DATA;
  // GMT's "roma" palette as the GMT scripts make it (makecpt -Croma -T-6/6 -D): the colours
  // at evenly spaced points from LOW to HIGH, linear between them, the end colours beyond.
  const PALETTE = [
    126, 23, 0, 127, 26, 1, 128, 29, 2, 129, 32, 3, 130, 34, 4, 131, 37, 4, 132, 39, 5, 133, 42,
    6, 134, 44, 6, 135, 46, 7, 136, 48, 8, 138, 50, 8, 139, 52, 9, 140, 54, 10, 141, 56, 11, 142,
    58, 11, 143, 60, 12, 144, 62, 13, 144, 64, 14, 145, 66, 15, 146, 68, 15, 147, 70, 16, 148,
    71, 17, 149, 73, 18, 150, 75, 18, 151, 77, 19, 152, 78, 20, 153, 80, 20, 153, 82, 21, 154,
    83, 22, 155, 85, 23, 156, 87, 23, 157, 88, 24, 158, 90, 25, 158, 92, 25, 159, 93, 26, 160,
    95, 27, 161, 97, 28, 162, 98, 28, 162, 100, 29, 163, 101, 30, 164, 103, 30, 165, 104, 31,
    166, 106, 32, 166, 108, 32, 167, 109, 33, 168, 111, 34, 169, 112, 35, 169, 114, 35, 170, 115,
    36, 171, 117, 37, 172, 119, 38, 173, 120, 38, 173, 122, 39, 174, 124, 40, 175, 125, 41, 176,
    127, 42, 176, 128, 43, 177, 130, 44, 178, 132, 45, 179, 134, 46, 180, 135, 47, 181, 137, 48,
    181, 139, 49, 182, 140, 50, 183, 142, 51, 184, 144, 52, 185, 146, 53, 186, 148, 55, 186, 149,
    56, 187, 151, 57, 188, 153, 59, 189, 155, 60, 190, 157, 62, 191, 159, 64, 192, 161, 65, 193,
    163, 67, 193, 165, 69, 194, 166, 71, 195, 168, 72, 196, 170, 74, 197, 172, 76, 198, 174, 79,
    199, 176, 81, 199, 178, 83, 200, 180, 85, 201, 182, 88, 202, 184, 90, 203, 186, 93, 203, 188,
    95, 204, 190, 98, 205, 192, 100, 206, 194, 103, 206, 196, 106, 207, 198, 109, 207, 200, 111,
    208, 202, 114, 208, 204, 117, 209, 205, 120, 209, 207, 123, 210, 209, 126, 210, 211, 129,
    210, 212, 132, 210, 214, 135, 210, 215, 138, 210, 217, 141, 210, 218, 144, 210, 220, 147,
    210, 221, 150, 210, 222, 152, 209, 223, 155, 209, 225, 158, 209, 226, 161, 208, 227, 163,
    208, 228, 166, 207, 229, 168, 206, 229, 171, 205, 230, 173, 204, 231, 176, 204, 231, 178,
    203, 232, 180, 201, 233, 182, 200, 233, 184, 199, 233, 186, 198, 234, 188, 196, 234, 190,
    195, 234, 192, 192, 234, 195, 190, 234, 197, 189, 234, 198, 187, 234, 200, 185, 234, 201,
    183, 234, 202, 181, 234, 204, 179, 233, 205, 177, 233, 206, 175, 232, 207, 173, 232, 208,
    171, 231, 209, 169, 231, 210, 166, 230, 210, 164, 229, 211, 162, 229, 212, 159, 228, 212,
    157, 227, 213, 155, 226, 213, 152, 225, 214, 149, 224, 214, 147, 223, 214, 144, 222, 215,
    142, 221, 215, 139, 220, 215, 137, 218, 215, 134, 217, 215, 131, 216, 215, 129, 215, 215,
    126, 213, 215, 123, 212, 215, 121, 210, 215, 118, 209, 215, 116, 207, 214, 113, 206, 214,
    110, 204, 214, 108, 203, 214, 105, 201, 213, 103, 199, 213, 100, 198, 213, 98, 196, 212, 96,
    195, 212, 93, 193, 211, 91, 191, 211, 89, 189, 210, 87, 188, 210, 85, 186, 209, 83, 184, 209,
    81, 183, 208, 79, 181, 208, 77, 179, 207, 75, 178, 206, 73, 176, 206, 71, 174, 205, 70, 172,
    204, 68, 171, 204, 67, 169, 203, 65, 167, 203, 64, 166, 202, 62, 164, 201, 61, 162, 201, 60,
    161, 200, 58, 159, 199, 57, 157, 199, 56, 156, 198, 55, 154, 197, 54, 152, 197, 53, 151, 196,
    52, 149, 195, 51, 148, 195, 50, 146, 194, 49, 144, 193, 48, 143, 193, 48, 141, 192, 47, 140,
    191, 46, 138, 191, 45, 136, 190, 45, 135, 189, 44, 133, 189, 43, 132, 188, 43, 130, 187, 42,
    129, 187, 41, 127, 186, 41, 126, 185, 40, 124, 185, 40, 122, 184, 39, 121, 183, 38, 119, 183,
    38, 118, 182, 37, 116, 181, 37, 115, 181, 36, 113, 180, 36, 111, 179, 35, 110, 179, 35, 108,
    178, 34, 106, 177, 34, 105, 176, 33, 103, 176, 33, 102, 175, 32, 100, 174, 32, 98, 174, 31,
    96, 173, 30, 95, 172, 30, 93, 171, 29, 91, 171, 29, 90, 170, 28, 88, 169, 27, 86, 168, 27,
    84, 168, 26, 83, 167, 25, 81, 166, 25, 79, 165, 24, 77, 164, 23, 76, 164, 22, 74, 163, 21,
    72, 162, 20, 70, 161, 19, 68, 160, 18, 66, 160, 17, 64, 159, 15, 63, 158, 14, 61, 157, 12,
    59, 156, 11, 57, 156, 9, 55, 155, 7, 53, 154, 5, 51, 153, 3, 49, 152
  ];
  const MISSING_COLOUR = [170, 170, 170];
  const SIGNIFICANT = 0.05;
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

  // The values (base64 in an element of their own): codes of D.bits bits, least significant bit first, year after year; code 0 is
  // a missing value, code c the value (base + (c - 1) * step) / 1000.
  const bytes = (function () {
    const values = document.getElementById("values").textContent;
    if (Uint8Array.fromBase64) {
      const decoded = Uint8Array.fromBase64(values);
      const out = new Uint8Array(decoded.length + 4);
      out.set(decoded);
      return out;
    }
    const text = atob(values);
    const out = new Uint8Array(text.length + 4);
    for (let i = 0; i < text.length; i++) out[i] = text.charCodeAt(i);
    return out;
  })();
  const decoded = performance.now();
  const mask = (1 << D.bits) - 1;
  function code(row, position) {
    const bit = (position * rows + row) * D.bits;
    const at = Math.floor(bit / 8);
    const word = bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16);
    return (word >>> (bit % 8)) & mask;
  }
  function valueOf(c) {
    return c === 0 ? null : (D.base + (c - 1) * D.step) / 1000;
  }
  const decimals = D.step < 10 ? 3 : D.step < 100 ? 2 : D.step < 1000 ? 1 : 0;
  const stepText = (D.step / 1000).toFixed(decimals);
  const numberText = (v, d) => (v === null || v === undefined ? "missing" : v.toFixed(d));

  // Colours of every code, as the canvas's 32-bit pixels (RGBA in memory order).
  const codeCount = Math.min(mask + 1, 1 << 16);
  const littleEndian = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;
  function pixel(c) {
    return littleEndian
      ? ((255 << 24) | (c[2] << 16) | (c[1] << 8) | c[0]) >>> 0
      : ((c[0] << 24) | (c[1] << 16) | (c[2] << 8) | 255) >>> 0;
  }
  const codeColours = new Uint32Array(codeCount);
  for (let c = 0; c < codeCount; c++) {
    codeColours[c] = pixel(c === 0 ? MISSING_COLOUR : colourOf(valueOf(c)));
  }

  // The grid: the spacing in ten-thousandths of a degree as the generator worked it out from
  // the positions; every cell is one pixel of a small image of the grid, scaled onto the map.
  const tenth = (v) => Math.round(v * 1e4);
  let west = Infinity, east = -Infinity, south = Infinity, north = -Infinity;
  for (let r = 0; r < rows; r++) {
    west = Math.min(west, tenth(D.lon[r]));
    east = Math.max(east, tenth(D.lon[r]));
    south = Math.min(south, tenth(D.lat[r]));
    north = Math.max(north, tenth(D.lat[r]));
  }
  if (rows === 0) west = east = south = north = 0;
  const columns = Math.round((east - west) / D.dx) + 1;
  const gridRows = Math.round((north - south) / D.dy) + 1;
  const cellPixel = new Int32Array(rows);
  const cellAt = new Int32Array(columns * gridRows).fill(-1);
  for (let r = 0; r < rows; r++) {
    const i = Math.round((tenth(D.lon[r]) - west) / D.dx) +
      Math.round((north - tenth(D.lat[r])) / D.dy) * columns;
    cellPixel[r] = i;
    cellAt[i] = r;
  }
  const grid = document.createElement("canvas");
  grid.width = columns;
  grid.height = gridRows;
  const gridContext = grid.getContext("2d");
  const gridImage = gridContext.createImageData(columns, gridRows);
  const gridPixels = new Uint32Array(gridImage.data.buffer);

  // The map: longitude and latitude scaled alike at the middle latitude, half a cell and a
  // degree beyond the outer cells.
  const dxDeg = D.dx / 1e4, dyDeg = D.dy / 1e4;
  const view = {
    west: west / 1e4 - dxDeg / 2 - 1, east: east / 1e4 + dxDeg / 2 + 1,
    south: south / 1e4 - dyDeg / 2 - 1, north: north / 1e4 + dyDeg / 2 + 1,
  };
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

  // Composites: their means on the same grid, significant cells marked.
  const composites = D.composites.map((c) => {
    const codes = new Int32Array(c.lon.length);
    for (let i = 0; i < c.lon.length; i++) {
      const col = Math.round((tenth(c.lon[i]) - west) / D.dx);
      const row = Math.round((north - tenth(c.lat[i])) / D.dy);
      codes[i] = col >= 0 && col < columns && row >= 0 && row < gridRows ? col + row * columns : -1;
    }
    return Object.assign({ pixels: codes }, c);
  });

  // What is shown: a year position, or a composite (shown.composite >= 0).
  const shown = { position: 0, composite: -1 };
  // Milliseconds since navigation: the script started (the data read), the values decoded, the
  // first map drawn; and the last map's drawing time.
  const timing = { scriptStart, decoded, firstMap: null, lastDraw: null };
  let pointed = -1, pinned = -1;

  function drawMap() {
    const started = performance.now();
    gridPixels.fill(0);
    if (shown.composite >= 0) {
      const c = composites[shown.composite];
      for (let i = 0; i < c.pixels.length; i++) {
        if (c.pixels[i] < 0) continue;
        gridPixels[c.pixels[i]] = pixel(c.means[i] === null ? MISSING_COLOUR : colourOf(c.means[i]));
      }
    } else if (years.length > 0) {
      for (let r = 0; r < rows; r++) gridPixels[cellPixel[r]] = codeColours[code(r, shown.position)];
    }
    gridContext.putImageData(gridImage, 0, 0);
    const g = mapContext;
    g.fillStyle = "#fff";
    g.fillRect(0, 0, map.width, map.height);
    g.imageSmoothingEnabled = false;
    if (rows > 0) {
      g.drawImage(grid, xOf(west / 1e4 - dxDeg / 2), yOf(north / 1e4 + dyDeg / 2),
        columns * dxDeg * stretch * scale, gridRows * dyDeg * scale);
    }
    if (shown.composite >= 0) {
      const c = composites[shown.composite];
      g.fillStyle = "#000";
      for (let i = 0; i < c.p.length; i++) {
        if (c.p[i] !== null && c.p[i] < SIGNIFICANT) {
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
    if (timing.firstMap === null) timing.firstMap = performance.now();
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
  // A line through the points, broken where a value is missing or a year is skipped.
  function series(g, f, xs, vs, colour, width) {
    g.strokeStyle = colour;
    g.lineWidth = width;
    g.beginPath();
    let open = false;
    for (let i = 0; i < xs.length; i++) {
      if (vs[i] === null || (i > 0 && xs[i] !== xs[i - 1] + 1)) open = false;
      if (vs[i] === null) continue;
      if (open) g.lineTo(f.x(xs[i]), f.y(vs[i])); else g.moveTo(f.x(xs[i]), f.y(vs[i]));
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
    for (let k = 0; k < years.length; k++) vs[k] = valueOf(code(r, k));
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
    const cell = pointed >= 0 ? pointed : pinned;
    showChart("series", cell, (canvas) => seriesChart(canvas, cell));
    $("series-legend").textContent = "Regional average (black)" + (cell >= 0
      ? "; cell " + D.lon[cell] + ", " + D.lat[cell] + " (blue)" : "") +
      ". Click the chart to show a year.";
  }
  function seriesChart(canvas, cell) {
    const cellValues = cell >= 0 ? cellSeries(cell) : [];
    let lo = Infinity, hi = -Infinity;
    for (const v of D.average.means.concat(cellValues)) {
      if (v === null) continue;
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
      const i = c.pixels.indexOf(cellPixel[r]);
      text += i < 0 ? "not in the composite"
        : "mean " + numberText(c.means[i], 3) + (c.p.length ? ", p " + numberText(c.p[i], 4) : "");
    } else if (years.length > 0) {
      text += years[shown.position] + " value " + numberText(valueOf(code(r, shown.position)), decimals) +
        " (stored to " + stepText + ")";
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
  function show(position, composite) {
    shown.position = Math.max(0, Math.min(years.length - 1, position));
    shown.composite = composite;
    drawMap();
    drawSeries();
    drawArea();
    const label = composite >= 0 ? "composite " + composites[composite].name
      : years.length ? String(years[shown.position]) : "";
    document.title = "gridharvest " + label + (D.title ? " " + D.title : "");
    $("heading").textContent = document.title;
    $("shown").textContent = label;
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
    const lon = view.west + (x - margin) / (stretch * scale);
    const lat = view.north - (y - margin) / scale;
    const col = Math.round((tenth(lon) - west) / D.dx);
    const row = Math.round((north - tenth(lat)) / D.dy);
    if (col < 0 || col >= columns || row < 0 || row >= gridRows) return -1;
    return cellAt[col + row * columns];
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

  for (const note of D.notes) {
    const p = document.createElement("p");
    p.textContent = note;
    $("notes").appendChild(p);
  }
  drawBar();
  fromFragment();

  // For tests and benchmarks: where a cell is drawn, what is shown, how long drawing took.
  window.gridharvestView = {
    cellCentre: (lon, lat) => [Math.floor(xOf(lon)), Math.floor(yOf(lat))],
    colourOf,
    shown: () => (shown.composite >= 0 ? null : years[shown.position]),
    showYear,
    timing,
  };
})();
