// The rescue's report page: draws each recording from the data beside its
// table. No library and no network: the page is one file.
(function () {
  'use strict';

  var SVG = 'http://www.w3.org/2000/svg';
  // The page's block states, by their index in the data.
  var STATES = ['ok', 'damaged', 'take', 'conflict', 'vote', 'missing'];
  var STATE_NAMES = ['OK', 'endommagé', 'OK d\'une prise', 'conflit', 'vote', 'manquant'];
  // What a period was read as, by its index in the data, with its class
  // and its label.
  var KINDS = [
    { cls: 'p0', label: '0', name: 'bit 0' },
    { cls: 'p1', label: '1', name: 'bit 1' },
    { cls: 'pd', label: '?', name: 'douteux' },
    { cls: 'px', label: '×', name: 'trop court : pas un bit' },
    { cls: 'px', label: '×', name: 'trop long : pas un bit' },
    { cls: 'ps', label: 'S', name: 'synchro' },
    { cls: 'pg', label: '', name: 'silence' }
  ];
  var TIMELINE_WIDTH = 1000;
  var EXCERPT_WIDTH = 1000;
  var SMALLEST_VIEW_SAMPLES = 24;

  function make(name, attributes, parent) {
    var node = document.createElementNS(SVG, name);
    for (var key in attributes) {
      node.setAttribute(key, attributes[key]);
    }
    if (parent) {
      parent.appendChild(node);
    }
    return node;
  }

  function text(parent, x, y, content, cls) {
    var node = make('text', { x: x.toFixed(1), y: y.toFixed(1) }, parent);
    if (cls) {
      node.setAttribute('class', cls);
    }
    node.textContent = content;
    return node;
  }

  function bytes(base64) {
    var binary = atob(base64);
    var out = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; i++) {
      out[i] = binary.charCodeAt(i);
    }
    return out;
  }

  function pad(value, width) {
    var s = String(value);
    while (s.length < width) {
      s = '0' + s;
    }
    return s;
  }

  // "mm:ss.mmm", as the console shows times.
  function clock(seconds) {
    var total = Math.max(0, Math.round(seconds * 1000));
    return pad(Math.floor(total / 60000), 2) + ':' + pad(Math.floor(total / 1000) % 60, 2) +
      '.' + pad(total % 1000, 3);
  }

  // Round time steps for an axis of `span` seconds cut in about `count`.
  function tickStep(span, count) {
    var steps = [0.0001, 0.0002, 0.0005, 0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5,
      1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800];
    for (var i = 0; i < steps.length; i++) {
      if (span / steps[i] <= count) {
        return steps[i];
      }
    }
    return 3600;
  }

  function axis(svg, from, to, width, y, height) {
    var step = tickStep(to - from, 8);
    make('line', { class: 'axis', x1: 0, x2: width, y1: y, y2: y }, svg);
    for (var t = Math.ceil(from / step) * step; t <= to; t += step) {
      var x = (t - from) / (to - from) * width;
      make('line', { class: 'tick', x1: x.toFixed(1), x2: x.toFixed(1), y1: y, y2: y + 4 }, svg);
      var label = step < 1 ? clock(t) : clock(t).slice(0, 5);
      text(svg, Math.min(width - 40, Math.max(0, x - 18)), y + height, label);
    }
  }

  // One envelope decoded: its buckets' lowest and highest levels.
  function envelope(data) {
    return { start: data.start, step: data.step, low: bytes(data.low), high: bytes(data.high) };
  }

  // The outline of an envelope between times `from` and `to`, drawn in
  // `box` (left, width, top, height) with `columns` columns: along its
  // highest levels, and back along its lowest. Columns no bucket covers
  // break it.
  function envelopePath(env, from, to, box, columns) {
    var top = box.top;
    var height = box.height;
    var runs = [];
    var run = null;
    var perColumn = (to - from) / columns;
    for (var c = 0; c < columns; c++) {
      var t0 = from + c * perColumn;
      var first = Math.floor((t0 - env.start) / env.step);
      var last = Math.floor((t0 + perColumn - env.start) / env.step);
      if (last < 0 || first >= env.low.length || env.step <= 0) {
        run = null;
        continue;
      }
      first = Math.max(0, first);
      last = Math.min(env.low.length - 1, Math.max(first, last));
      var low = 255;
      var high = 0;
      for (var b = first; b <= last; b++) {
        low = Math.min(low, env.low[b]);
        high = Math.max(high, env.high[b]);
      }
      if (!run) {
        run = [];
        runs.push(run);
      }
      var y1 = top + (255 - high) / 255 * height;
      var y2 = top + (255 - low) / 255 * height;
      run.push([box.left + (c + 0.5) * box.width / columns, y1, Math.max(y2, y1 + 0.8)]);
    }
    return runs.map(function (points) {
      var d = 'M' + points.map(function (p) { return p[0].toFixed(1) + ' ' + p[1].toFixed(1); })
        .join('L');
      for (var i = points.length - 1; i >= 0; i--) {
        d += 'L' + points[i][0].toFixed(1) + ' ' + points[i][2].toFixed(1);
      }
      return d + 'Z';
    }).join('');
  }

  function Recording(section) {
    this.section = section;
    var data = JSON.parse(section.querySelector('script.page-data').textContent);
    this.data = data;
    this.order = !!data.order;
    this.take = Number(section.dataset.take || 0);
    this.blocks = data.blocks.map(function (b, i) {
      return { index: i, start: b[0], end: b[1], state: b[2], take: b[3], failure: b[4],
        place: b[5] };
    });
    this.overview = envelope(data.overview);
    this.views = data.views.map(envelope);
    this.excerpts = data.excerpts.map(function (e) {
      return {
        block: e.block,
        start: e.start,
        rate: e.rate,
        samples: bytes(e.samples),
        crossings: e.crossings,
        periods: e.periods
      };
    });
    this.excerptOf = {};
    for (var i = 0; i < this.excerpts.length; i++) {
      this.excerptOf[this.excerpts[i].block] = this.excerpts[i];
    }
    this.rows = section.querySelectorAll('table.blocks tbody tr');
    this.selected = -1;
    this.view = null;
    this.drawTimeline();
    this.setUpTable();
    if (!this.order) {
      this.drawCurves();
      this.setUpExcerpt();
      this.setUpRanges();
      this.listDamaged();
    }
    var firstDamaged = this.nextDamaged(-1, 1);
    if (this.blocks.length > 0) {
      this.select(firstDamaged >= 0 ? firstDamaged : 0, false);
    }
  }

  Recording.prototype.isDamaged = function (block) {
    return block.state !== 0 && block.state !== 2;
  };

  Recording.prototype.nextDamaged = function (from, direction) {
    for (var i = from + direction; i >= 0 && i < this.blocks.length; i += direction) {
      if (this.isDamaged(this.blocks[i])) {
        return i;
      }
    }
    return -1;
  };

  // The block at time t, or the nearest one.
  Recording.prototype.blockAt = function (t) {
    var best = -1;
    var distance = Infinity;
    for (var i = 0; i < this.blocks.length; i++) {
      var b = this.blocks[i];
      if (b.start < 0) {
        continue;
      }
      var d = t < b.start ? b.start - t : t > b.end ? t - b.end : 0;
      if (d < distance) {
        distance = d;
        best = i;
      }
    }
    return best;
  };

  // Where block i's bar lies on the timeline: at its times, or, on a merged
  // tape, at its place in the tape's order.
  Recording.prototype.barSpan = function (i) {
    var b = this.blocks[i];
    if (this.order) {
      var step = TIMELINE_WIDTH / Math.max(1, this.blocks.length);
      return { x: i * step + step * 0.08, width: step * 0.84 };
    }
    var duration = Math.max(this.data.duration, 1e-3);
    var x0 = b.start / duration * TIMELINE_WIDTH;
    return { x: x0, width: Math.max(1, (b.end - b.start) / duration * TIMELINE_WIDTH) };
  };

  Recording.prototype.drawTimeline = function () {
    var box = this.section.querySelector('.timeline');
    var duration = Math.max(this.data.duration, 1e-3);
    var width = TIMELINE_WIDTH;
    var svg = make('svg', { viewBox: '0 0 ' + width + ' 124', role: 'img',
      'aria-label': this.order ? 'La cassette fusionnée : ses blocs dans leur ordre' :
        'La bande entière : le signal et les blocs' });
    var x = function (t) { return t / duration * width; };
    if (!this.order) {
      make('path', { class: 'envelope', d: envelopePath(this.overview, 0, duration,
        { left: 0, width: width, top: 4, height: 52 }, Math.min(width, this.overview.low.length)) },
      svg);
    }
    var section = this;
    this.section.querySelectorAll('button.range').forEach(function (button) {
      var s = parseFloat(button.dataset.start);
      var e = parseFloat(button.dataset.end);
      make('rect', { class: 'again-band', x: x(s).toFixed(2), y: 0,
        width: Math.max(2, x(e) - x(s)).toFixed(2), height: 96 }, svg);
    });
    // The OK bars first, so that a damaged bar narrower than a pixel still
    // shows above its neighbours.
    var order = this.blocks.slice().sort(function (a, b) {
      return section.isDamaged(a) - section.isDamaged(b);
    });
    for (var i = 0; i < order.length; i++) {
      var b = order[i];
      if (b.start < 0 && !this.order) {
        continue;
      }
      var span = this.barSpan(b.index);
      var cls = 'bar ' + STATES[b.state] + (b.state === 2 ? ' t' + (b.take % 5) : '');
      var bar = make('rect', { class: cls, x: span.x.toFixed(2), y: this.order ? 20 : 62,
        width: span.width.toFixed(2), height: this.order ? 70 : 28 }, svg);
      bar.dataset.block = String(b.index);
      if (this.order) {
        make('title', {}, bar).textContent = 'Bloc ' + (b.index + 1);
      }
    }
    this.cursor = make('rect', { class: 'cursor', x: 0, y: this.order ? 17 : 59, width: 0,
      height: this.order ? 76 : 34 }, svg);
    if (this.order) {
      text(svg, 0, 112, 'bloc 1');
      text(svg, width - 60, 112, 'bloc ' + this.blocks.length);
    } else {
      axis(svg, 0, duration, width, 96, 24);
    }
    box.appendChild(svg);
    this.timeline = box;
    this.timelineSvg = svg;
    box.addEventListener('click', function (event) {
      var rect = svg.getBoundingClientRect();
      var share = (event.clientX - rect.left) / rect.width;
      var i = section.order ? Math.min(section.blocks.length - 1, Math.floor(share *
        section.blocks.length)) : section.blockAt(share * duration);
      if (i >= 0) {
        section.select(i, true);
      }
    });
    box.addEventListener('keydown', function (event) {
      var i = section.selected;
      var next = -1;
      if (event.key === 'ArrowRight') {
        next = Math.min(section.blocks.length - 1, i + 1);
      } else if (event.key === 'ArrowLeft') {
        next = Math.max(0, i - 1);
      } else if (event.key === 'Home') {
        next = 0;
      } else if (event.key === 'End') {
        next = section.blocks.length - 1;
      } else if (event.key === 'PageDown') {
        next = section.nextDamaged(i, 1);
      } else if (event.key === 'PageUp') {
        next = section.nextDamaged(i, -1);
      } else {
        return;
      }
      event.preventDefault();
      if (next >= 0) {
        section.select(next, true);
      }
    });
    var used = {};
    var takes = {};
    this.blocks.forEach(function (b) {
      used[b.state] = true;
      if (b.state === 2) {
        takes[b.take] = true;
      }
    });
    var legend = this.section.querySelector('.timeline-box .legend');
    var html = '';
    for (var s = 0; s < STATES.length; s++) {
      if (s === 2) {
        Object.keys(takes).sort().forEach(function (t) {
          html += '<span class="swatch take t' + (t % 5) + '"></span>OK (prise ' + Number(t) +
            ')';
        });
      } else if (used[s]) {
        html += '<span class="swatch ' + STATES[s] + '"></span>' + STATE_NAMES[s];
      }
    }
    if (!this.order) {
      html += '<span class="swatch" style="background:var(--again)"></span>à réenregistrer';
    }
    legend.innerHTML = html;
  };

  // A curve of values, one per stretch of `step` seconds, as a path broken
  // where a stretch has none.
  function curvePath(values, step, duration, width, y) {
    var d = '';
    var pen = 'M';
    for (var i = 0; i < values.length; i++) {
      if (values[i] === null) {
        pen = 'M';
        continue;
      }
      d += pen + ((i + 0.5) * step / duration * width).toFixed(1) + ' ' + y(values[i]).toFixed(1);
      pen = 'L';
    }
    return d;
  }

  // Two panels on the timeline's scale: the speed (100 %: nominal) from
  // each kind of period, and the level of the signal (100 %: full scale).
  Recording.prototype.drawCurves = function () {
    var curves = this.data.curves;
    var duration = Math.max(this.data.duration, 1e-3);
    var width = TIMELINE_WIDTH;
    var svg = make('svg', { viewBox: '0 0 ' + width + ' 202', role: 'img',
      'aria-label': 'Vitesse et niveau le long de la bande' });
    // The speed's scale: 90 % to 110 %, widened to the data.
    var low = 90;
    var high = 110;
    ['zero', 'one', 'sync'].forEach(function (name) {
      curves[name].forEach(function (v) {
        if (v !== null) {
          low = Math.min(low, v);
          high = Math.max(high, v);
        }
      });
    });
    low = Math.floor(low / 5) * 5;
    high = Math.ceil(high / 5) * 5;
    var panels = [
      { top: 14, height: 78, low: low, high: high, title: 'vitesse', names: ['zero', 'one', 'sync'],
        marks: [low, 100, high] },
      { top: 124, height: 42, low: 0, high: 100, title: 'niveau', names: ['level'],
        marks: [0, 50, 100] }
    ];
    panels.forEach(function (panel) {
      var y = function (v) {
        return panel.top + (panel.high - v) / (panel.high - panel.low) * panel.height;
      };
      text(svg, width - 60, panel.top - 4, panel.title);
      panel.marks.forEach(function (v) {
        make('line', { class: 'tick', x1: 30, x2: width, y1: y(v), y2: y(v) }, svg);
        text(svg, 2, y(v) + 4, v + ' %');
      });
      panel.names.forEach(function (name) {
        var d = curvePath(curves[name], curves.step, duration, width, y);
        if (d) {
          make('path', { class: 'curve ' + name, d: d }, svg);
        }
      });
    });
    axis(svg, 0, duration, width, 174, 24);
    this.section.querySelector('.curves').appendChild(svg);
    var caption = this.section.querySelector('.curves-box figcaption');
    caption.insertAdjacentHTML('afterbegin', '<span class="swatch zero"></span>vitesse (bits 0)' +
      '<span class="swatch one"></span>vitesse (bits 1)<span class="swatch sync"></span>' +
      'vitesse (synchros)<span class="swatch level"></span>niveau<br>');
  };

  Recording.prototype.setUpExcerpt = function () {
    var section = this;
    this.excerptBox = this.section.querySelector('.excerpt');
    this.excerptTitle = this.section.querySelector('.excerpt-title');
    this.section.querySelectorAll('.excerpt-tools button').forEach(function (button) {
      button.addEventListener('click', function () { section.act(button.dataset.do); });
    });
    this.excerptBox.addEventListener('keydown', function (event) {
      var action = { '+': 'in', '=': 'in', '-': 'out', ArrowLeft: 'left', ArrowRight: 'right',
        '0': 'block', e: 'failure', E: 'failure' }[event.key];
      if (action) {
        event.preventDefault();
        section.act(action);
      }
    });
    this.excerptBox.addEventListener('wheel', function (event) {
      if (!section.view) {
        return;
      }
      event.preventDefault();
      var rect = section.excerptBox.getBoundingClientRect();
      var share = (event.clientX - rect.left) / rect.width;
      section.zoom(event.deltaY < 0 ? 0.5 : 2, share);
    }, { passive: false });
    var legend = '';
    [0, 1, 2, 3, 5, 6].forEach(function (k) {
      legend += '<span class="swatch ' + KINDS[k].cls + '"></span>' +
        (k === 3 ? 'pas un bit' : KINDS[k].name);
    });
    this.section.querySelector('.excerpt-legend').innerHTML = legend +
      ' ; traits bleus : les passages par le centre retenus ; ' +
      'trait rouge : l\'endroit où la lecture du bloc a échoué.';
  };

  // The whole of a block's view, or the stretch of its full excerpt.
  Recording.prototype.blockView = function (i) {
    var v = this.views[i];
    if (!v || v.low.length === 0) {
      var b = this.blocks[i];
      return { from: Math.max(0, b.start), to: Math.max(b.start, b.end) + 1e-3 };
    }
    return { from: v.start, to: v.start + v.step * v.low.length };
  };

  Recording.prototype.failureView = function (i) {
    var e = this.excerptOf[i];
    if (!e) {
      return null;
    }
    return { from: e.start, to: e.start + e.samples.length / e.rate };
  };

  Recording.prototype.act = function (action) {
    if (this.selected < 0 || !this.view) {
      return;
    }
    var span = this.view.to - this.view.from;
    if (action === 'in') {
      this.zoom(0.5, 0.5);
    } else if (action === 'out') {
      this.zoom(2, 0.5);
    } else if (action === 'left') {
      this.pan(-span / 4);
    } else if (action === 'right') {
      this.pan(span / 4);
    } else if (action === 'block') {
      this.show(this.blockView(this.selected));
    } else if (action === 'failure') {
      var failure = this.failureView(this.selected);
      if (failure) {
        this.show(failure);
      }
    }
  };

  // The limits a view may move in: the selected block's own view.
  Recording.prototype.bounds = function () {
    return this.blockView(this.selected);
  };

  Recording.prototype.smallestSpan = function () {
    var e = this.excerptOf[this.selected];
    var v = this.views[this.selected];
    var rate = e ? e.rate : v && v.step > 0 ? 1 / v.step : 1000;
    return SMALLEST_VIEW_SAMPLES / rate;
  };

  Recording.prototype.show = function (view) {
    var bounds = this.bounds();
    var span = Math.min(bounds.to - bounds.from, Math.max(this.smallestSpan(), view.to - view.from));
    var from = Math.min(Math.max(view.from, bounds.from), bounds.to - span);
    this.view = { from: from, to: from + span };
    this.drawExcerpt();
  };

  Recording.prototype.zoom = function (factor, share) {
    var span = this.view.to - this.view.from;
    var at = this.view.from + share * span;
    var next = span * factor;
    this.show({ from: at - share * next, to: at - share * next + next });
  };

  Recording.prototype.pan = function (shift) {
    this.show({ from: this.view.from + shift, to: this.view.to + shift });
  };

  Recording.prototype.drawExcerpt = function () {
    var i = this.selected;
    var block = this.blocks[i];
    var from = this.view.from;
    var to = this.view.to;
    var width = EXCERPT_WIDTH;
    var top = 8;
    var height = 180;
    var band = 196;
    var x = function (t) { return (t - from) / (to - from) * width; };
    var svg = make('svg', { class: 'excerpt-drawing', viewBox: '0 0 ' + width + ' 250',
      role: 'img', 'aria-label': 'Extrait du signal du bloc ' + (i + 1) });
    svg.dataset.block = String(i);
    svg.dataset.from = String(from);
    svg.dataset.to = String(to);
    if (block.start >= 0) {
      make('rect', { class: 'block-span', x: x(block.start).toFixed(1), y: 0,
        width: Math.max(1, x(block.end) - x(block.start)).toFixed(1), height: band + 22 }, svg);
    }
    make('line', { class: 'centre', x1: 0, x2: width, y1: top + height / 2, y2: top + height / 2 },
      svg);
    var full = [];
    for (var k = 0; k < this.excerpts.length; k++) {
      var e = this.excerpts[k];
      var eEnd = e.start + e.samples.length / e.rate;
      if (eEnd > from && e.start < to) {
        full.push(e);
      }
    }
    // The coarse view where no full excerpt covers the view.
    var coarse = this.views[i] || { start: 0, step: 0, low: [], high: [] };
    var gaps = [[from, to]];
    full.forEach(function (f) {
      var fEnd = f.start + f.samples.length / f.rate;
      var next = [];
      gaps.forEach(function (g) {
        if (fEnd <= g[0] || f.start >= g[1]) {
          next.push(g);
          return;
        }
        if (f.start > g[0]) {
          next.push([g[0], f.start]);
        }
        if (fEnd < g[1]) {
          next.push([fEnd, g[1]]);
        }
      });
      gaps = next;
    });
    var coarsePath = '';
    gaps.forEach(function (g) {
      var columns = Math.max(1, Math.round((g[1] - g[0]) / (to - from) * 500));
      coarsePath += envelopePath(coarse, g[0], g[1],
        { left: x(g[0]), width: x(g[1]) - x(g[0]), top: top, height: height }, columns);
    });
    if (coarsePath) {
      make('path', { class: 'signal-coarse', d: coarsePath }, svg);
    }
    var self = this;
    full.forEach(function (e) { self.drawFull(svg, e, from, to, width, top, height, band); });
    // Where the reading of each block in view failed.
    for (var b = 0; b < this.blocks.length; b++) {
      var f = this.blocks[b].failure;
      if (f >= from && f <= to) {
        var fx = x(f).toFixed(1);
        var line = make('line', { class: 'failure', x1: fx, x2: fx, y1: 0, y2: band + 22 }, svg);
        line.dataset.block = String(b);
        text(svg, Math.min(width - 120, x(f) + 4), 12, 'échec du bloc ' + (b + 1),
          'failure-label');
      }
    }
    axis(svg, from, to, width, band + 24, 22);
    this.excerptBox.textContent = '';
    this.excerptBox.appendChild(svg);
    var row = this.rows[i];
    var cells = row ? row.querySelectorAll('td') : [];
    var title = 'Bloc ' + (i + 1);
    if (cells.length >= 5) {
      title += ' : ' + cells[4].textContent + ', de ' + cells[1].textContent + ' à ' +
        cells[2].textContent;
    }
    if (block.failure >= 0) {
      title += ' ; la lecture échoue à ' + clock(block.failure);
    }
    var e0 = this.excerptOf[i];
    var v0 = this.views[i];
    if (e0) {
      title += ' (autour de l\'échec : pleine résolution)';
    } else if (v0 && v0.step > 0) {
      title += ' (vue réduite, ' + Math.round(1 / v0.step) + ' points par seconde)';
    }
    this.excerptTitle.textContent = title;
  };

  Recording.prototype.drawFull = function (svg, e, from, to, width, top, height, band) {
    var x = function (t) { return (t - from) / (to - from) * width; };
    var y = function (v) { return top + (255 - v) / 255 * height; };
    var first = Math.max(0, Math.floor((from - e.start) * e.rate));
    var last = Math.min(e.samples.length - 1, Math.ceil((to - e.start) * e.rate));
    if (last < first) {
      return;
    }
    var perPixel = (last - first) / width;
    var d = '';
    if (perPixel > 1.5) {
      var step = (last - first + 1) / width;
      for (var c = 0; c < width; c++) {
        var s0 = first + Math.floor(c * step);
        var s1 = Math.min(last, first + Math.floor((c + 1) * step));
        var low = 255;
        var high = 0;
        for (var s = s0; s <= s1; s++) {
          low = Math.min(low, e.samples[s]);
          high = Math.max(high, e.samples[s]);
        }
        d += 'M' + x(e.start + s0 / e.rate).toFixed(1) + ' ' + y(high).toFixed(1) + 'V' +
          Math.max(y(low), y(high) + 0.6).toFixed(1);
      }
    } else {
      for (var n = first; n <= last; n++) {
        d += (n === first ? 'M' : 'L') + x(e.start + n / e.rate).toFixed(1) + ' ' +
          y(e.samples[n]).toFixed(1);
      }
    }
    make('path', { class: 'signal', d: d }, svg);
    var unit = 1 / (e.rate * 16);
    var crossings = make('g', { class: 'crossings' }, svg);
    for (var c2 = 0; c2 < e.crossings.length; c2++) {
      var t = e.start + e.crossings[c2] * unit;
      if (t >= from && t <= to) {
        var cx = x(t).toFixed(1);
        make('line', { class: 'crossing', x1: cx, x2: cx, y1: top, y2: top + height }, crossings);
      }
    }
    var periods = make('g', { class: 'periods' }, svg);
    for (var p = 0; p + 2 < e.periods.length; p += 3) {
      var ps = e.start + e.periods[p] * unit;
      var pe = e.start + e.periods[p + 1] * unit;
      if (pe < from || ps > to) {
        continue;
      }
      var kind = KINDS[e.periods[p + 2]] || KINDS[6];
      var x0 = Math.max(0, x(ps));
      var x1 = Math.min(width, x(pe));
      var rect = make('rect', { class: 'period ' + kind.cls, x: x0.toFixed(1), y: band,
        width: Math.max(0.5, x1 - x0).toFixed(1), height: 16 }, periods);
      rect.dataset.kind = kind.name;
      make('title', {}, rect).textContent = kind.name + ', ' +
        ((pe - ps) * 44100).toFixed(1) + ' unités';
      if (x1 - x0 >= 10 && kind.label) {
        text(periods, (x0 + x1) / 2, band + 12, kind.label, 'period-label');
      }
    }
  };

  Recording.prototype.select = function (i, focusRow) {
    if (i < 0 || i >= this.blocks.length) {
      return;
    }
    if (this.selected >= 0 && this.rows[this.selected]) {
      this.rows[this.selected].classList.remove('selected');
      this.rows[this.selected].removeAttribute('aria-selected');
    }
    this.selected = i;
    var row = this.rows[i];
    if (row) {
      row.classList.add('selected');
      row.setAttribute('aria-selected', 'true');
      if (focusRow) {
        row.scrollIntoView({ block: 'nearest' });
      }
    }
    var b = this.blocks[i];
    if (b.start >= 0 || this.order) {
      var span = this.barSpan(i);
      this.cursor.setAttribute('x', (span.x - 2).toFixed(2));
      this.cursor.setAttribute('width', Math.max(4, span.width + 4).toFixed(2));
    }
    this.timeline.setAttribute('aria-valuenow', String(i + 1));
    this.timeline.setAttribute('aria-valuemin', '1');
    this.timeline.setAttribute('aria-valuemax', String(this.blocks.length));
    this.timeline.setAttribute('aria-valuetext', 'bloc ' + (i + 1) + ', ' +
      STATE_NAMES[b.state]);
    if (this.order) {
      return;
    }
    this.view = this.blockView(i);
    this.show(this.failureView(i) || this.blockView(i));
  };

  Recording.prototype.setUpTable = function () {
    var section = this;
    this.rows.forEach(function (row, i) {
      row.addEventListener('click', function () { section.select(i, false); });
    });
  };

  Recording.prototype.setUpRanges = function () {
    var section = this;
    this.section.querySelectorAll('button.range').forEach(function (button) {
      button.addEventListener('click', function () {
        var i = section.blockAt(parseFloat(button.dataset.start));
        if (i >= 0) {
          section.select(i, true);
          section.excerptBox.focus();
        }
      });
    });
  };

  // A small drawing of each damaged block's signal around its failure, and
  // a button that opens it in the excerpt above.
  Recording.prototype.listDamaged = function () {
    var list = this.section.querySelector('.damaged-list');
    var section = this;
    this.blocks.forEach(function (b, i) {
      if (!section.isDamaged(b)) {
        return;
      }
      var item = document.createElement('li');
      var button = document.createElement('button');
      button.type = 'button';
      var row = section.rows[i];
      var cells = row ? row.querySelectorAll('td') : [];
      button.textContent = 'Bloc ' + (i + 1) + (cells.length >= 5 ? ' (' + cells[1].textContent +
        ') : ' + cells[4].textContent : '');
      button.addEventListener('click', function () {
        section.select(i, true);
        section.excerptBox.focus();
      });
      item.appendChild(button);
      var e = section.excerptOf[i];
      if (e) {
        var width = 260;
        var svg = make('svg', { class: 'thumbnail', viewBox: '0 0 ' + width + ' 60',
          'aria-hidden': 'true' }, item);
        var d = '';
        var step = e.samples.length / width;
        for (var c = 0; c < width; c++) {
          var low = 255;
          var high = 0;
          for (var s = Math.floor(c * step); s < Math.floor((c + 1) * step); s++) {
            low = Math.min(low, e.samples[s]);
            high = Math.max(high, e.samples[s]);
          }
          if (low <= high) {
            d += 'M' + c + ' ' + (2 + (255 - high) / 255 * 56).toFixed(1) + 'V' +
              (2 + (255 - low) / 255 * 56 + 0.6).toFixed(1);
          }
        }
        make('path', { class: 'signal', d: d }, svg);
        var fx = ((b.failure - e.start) * e.rate / e.samples.length * width).toFixed(1);
        make('line', { class: 'failure', x1: fx, x2: fx, y1: 0, y2: 60 }, svg);
      }
      list.appendChild(item);
    });
    if (!list.firstChild) {
      var none = document.createElement('li');
      none.textContent = 'Aucun.';
      list.appendChild(none);
    }
  };

  var recordings = [];
  document.querySelectorAll('section.recording').forEach(function (section) {
    if (section.querySelector('script.page-data')) {
      recordings.push(new Recording(section));
    }
  });
  // A merged tape's block leads to the take it lies in: that take's section
  // shows the block, its signal and where it failed.
  document.querySelectorAll('button.jump').forEach(function (button) {
    button.addEventListener('click', function (event) {
      event.stopPropagation();
      var take = Number(button.dataset.take);
      var start = parseFloat(button.dataset.start);
      recordings.forEach(function (r) {
        if (r.take !== take || r.order) {
          return;
        }
        var i = r.blockAt(start);
        if (i >= 0) {
          r.select(i, false);
          r.section.scrollIntoView({ block: 'start' });
          (r.excerptBox || r.timeline).focus({ preventScroll: true });
        }
      });
    });
  });
  document.documentElement.dataset.ready = 'true';
  window.rescueReport = recordings;
})();
