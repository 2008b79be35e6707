// The cards' shadow, painted as a picture where a box shadow is slow.
//
// The web view paints in software, and there a shadow with a small blur (the card token's
// "0 1px 2px" layer) is blurred pixel by pixel across the whole card at every paint of every card:
// most of the first frame of the goals, habits and focus pages, and of each frame of a streamed
// reply. That thin layer is drawn once here, on a canvas, from the token itself (the same blur,
// offset and colour, the box's own corners cut out as a box shadow leaves them), and laid around
// each box as a nine-part border picture, which paints as copies. The soft layers stay a box
// shadow: a wide blur paints fast.
//
// The style sheet's `.card-shadow` (the cards) and `.bubble-shadow` (the assistant's replies) read
// what this writes on the document root; until then, and wherever no canvas can draw, they fall
// back to the whole token as a box shadow.

/** The shapes a picture is cut for: corner radii (top left, top right, bottom right, bottom left)
 *  and the border the picture sits outside of. */
export const EDGE_SHAPES = {
  // the cards: 0.75 rem corners and a 1-px border
  card: { radii: [12, 12, 12, 12], border: 1 },
  // the assistant's reply bubble: 1 rem corners, 0.375 rem at the top left, no border
  bubble: { radii: [6, 16, 16, 16], border: 0 },
} as const;
export type EdgeShape = { readonly radii: readonly [number, number, number, number]; readonly border: number };
/** Blurs up to this many pixels go into the picture. */
const THIN_BLUR = 4;

export type ShadowLayer = { x: number; y: number; blur: number; spread: number; inset: boolean; color: string; text: string };

/** Splits a shadow list at its top-level commas (a colour may hold commas of its own). */
function layersOf(value: string): string[] {
  const layers: string[] = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < value.length; i++) {
    const c = value[i];
    if (c === '(') depth++;
    else if (c === ')') depth--;
    else if (c === ',' && depth === 0) {
      layers.push(value.slice(start, i).trim());
      start = i + 1;
    }
  }
  layers.push(value.slice(start).trim());
  return layers.filter((l) => l !== '');
}

/** The layers of a box-shadow value, or null when one of them is not lengths in px and a colour. */
export function parseShadow(value: string): ShadowLayer[] | null {
  const layers: ShadowLayer[] = [];
  for (const text of layersOf(value)) {
    const words = text.match(/[a-z-]+\([^)]*\)|\S+/gi) ?? [];
    const lengths: number[] = [];
    let color = '';
    let inset = false;
    for (const word of words) {
      const px = /^(-?\d*\.?\d+)(px)?$/.exec(word);
      if (px && (px[2] || Number(px[1]) === 0)) lengths.push(Number(px[1]));
      else if (word === 'inset') inset = true;
      else if (!color) color = word;
      else return null;
    }
    if (lengths.length < 2 || lengths.length > 4 || !color) return null;
    const [x, y, blur = 0, spread = 0] = lengths;
    layers.push({ x, y, blur, spread, inset, color, text });
  }
  return layers.length ? layers : null;
}

/** The layers drawn into the picture (outer, unspread, thinly blurred) and the box shadow left. */
export function splitCardShadow(layers: ShadowLayer[]): { thin: ShadowLayer[]; soft: string } {
  const isThin = (l: ShadowLayer) => !l.inset && l.spread === 0 && l.blur > 0 && l.blur <= THIN_BLUR;
  const soft = layers.filter((l) => !isThin(l)).map((l) => l.text);
  return { thin: layers.filter(isThin), soft: soft.length ? soft.join(', ') : 'none' };
}

export type EdgeGeometry = {
  /** How far the picture reaches beyond the border box on every side. */
  out: number;
  /** From each edge of the picture (top, right, bottom, left) to where the edge runs straight. */
  slices: [number, number, number, number];
  /** The picture's size. */
  width: number;
  height: number;
};

/** Where a picture of these layers around this shape is cut into its nine parts. */
export function edgeGeometry(thin: ShadowLayer[], radii: readonly [number, number, number, number]): EdgeGeometry {
  // A blur of b px is a Gaussian of b / 2; past two of those (b px) it adds less than a hundredth of
  // its own faint colour, nothing a pixel shows.
  const out = Math.max(...thin.map((l) => Math.ceil(l.blur) + Math.max(Math.abs(l.x), Math.abs(l.y))));
  const [tl, tr, br, bl] = radii;
  // Along an edge the shadow is the same everywhere once the corner's curve, moved by the layer's
  // offset, and its blur are past.
  const slice = (pick: (l: ShadowLayer) => number, radius: number) => Math.max(...thin.map((l) => out + pick(l) + radius + Math.ceil(l.blur)));
  const slices: [number, number, number, number] = [
    slice((l) => l.y, Math.max(tl, tr)),
    slice((l) => -l.x, Math.max(tr, br)),
    slice((l) => -l.y, Math.max(br, bl)),
    slice((l) => l.x, Math.max(bl, tl)),
  ];
  // A middle of 2 px between the parts that are cut.
  return { out, slices, width: slices[1] + slices[3] + 2, height: slices[0] + slices[2] + 2 };
}

/** Draws the thin layers around a rounded box on a canvas; null when there is no canvas to draw on. */
function drawEdge(thin: ShadowLayer[], shape: EdgeShape, scale: number): { url: string; geometry: EdgeGeometry } | null {
  const geometry = edgeGeometry(thin, shape.radii);
  const { out, width, height } = geometry;
  const canvas = document.createElement('canvas');
  canvas.width = Math.ceil(width * scale);
  canvas.height = Math.ceil(height * scale);
  let g: CanvasRenderingContext2D | null = null;
  try {
    g = canvas.getContext('2d');
  } catch {
    return null;
  }
  if (!g || typeof g.roundRect !== 'function') return null;
  g.scale(scale, scale);
  const box = (dx: number) => {
    g.beginPath();
    g.roundRect(out + dx, out, width - 2 * out, height - 2 * out, [...shape.radii]);
  };
  // Each layer is cast by a box drawn far off the canvas, so only its shadow lands; shadows are
  // set in canvas pixels, untouched by the scale. A box shadow's blur b is a Gaussian of b / 2, as
  // is a canvas's shadowBlur b. The first layer is on top.
  const far = width + 100;
  for (const l of [...thin].reverse()) {
    g.shadowColor = l.color;
    g.shadowBlur = l.blur * scale;
    g.shadowOffsetX = (l.x - far) * scale;
    g.shadowOffsetY = l.y * scale;
    box(far);
    g.fill();
  }
  // An outer box shadow is never painted under its own box.
  g.shadowColor = 'transparent';
  g.globalCompositeOperation = 'destination-out';
  box(0);
  g.fill();
  const url = canvas.toDataURL('image/png');
  return url.startsWith('data:image/png') ? { url, geometry } : null;
}

const shapeVars = (name: string) => [`--${name}-edge`, `--${name}-edge-out`, `--${name}-edge-slice`, `--${name}-edge-width`];

/** Draws the pictures from the token as it now stands and writes them on the root; false when it could not. */
export function paintCardEdge(root: HTMLElement = document.documentElement): boolean {
  const layers = parseShadow(getComputedStyle(root).getPropertyValue('--shadow-card').trim());
  const split = layers && splitCardShadow(layers);
  const scale = window.devicePixelRatio || 1;
  const drawn = Object.entries(EDGE_SHAPES).map(([name, shape]) => [name, shape, split && split.thin.length ? drawEdge(split.thin, shape, scale) : null] as const);
  if (!split || drawn.some(([, , edge]) => !edge)) {
    for (const name of ['--card-shadow-soft', ...Object.keys(EDGE_SHAPES).flatMap(shapeVars)]) root.style.removeProperty(name);
    return false;
  }
  root.style.setProperty('--card-shadow-soft', split.soft);
  for (const [name, shape, edge] of drawn) {
    const { out, slices } = edge!.geometry;
    root.style.setProperty(`--${name}-edge`, `url("${edge!.url}")`);
    root.style.setProperty(`--${name}-edge-out`, `${out + shape.border}px`);
    root.style.setProperty(`--${name}-edge-slice`, slices.map((n) => Math.round(n * scale)).join(' '));
    root.style.setProperty(`--${name}-edge-width`, slices.map((n) => `${n}px`).join(' '));
  }
  return true;
}

/** Paints the picture now and again whenever the theme or the screen's pixel density changes. */
export function watchCardEdge(root: HTMLElement = document.documentElement): () => void {
  if (typeof document === 'undefined' || typeof MutationObserver === 'undefined') return () => undefined;
  // The theme is written again with the same value as the settings are read: draw only on a change.
  let drawnFor = '';
  const repaint = () => {
    const key = getComputedStyle(root).getPropertyValue('--shadow-card') + '@' + (window.devicePixelRatio || 1);
    if (key === drawnFor) return;
    drawnFor = key;
    paintCardEdge(root);
  };
  repaint();
  const themes = new MutationObserver(repaint);
  themes.observe(root, { attributes: true, attributeFilter: ['data-theme'] });
  let density: MediaQueryList | null = null;
  const onDensity = () => {
    repaint();
    watchDensity();
  };
  const watchDensity = () => {
    density?.removeEventListener('change', onDensity);
    density = typeof window.matchMedia === 'function' ? window.matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`) : null;
    density?.addEventListener('change', onDensity);
  };
  watchDensity();
  return () => {
    themes.disconnect();
    density?.removeEventListener('change', onDensity);
  };
}
