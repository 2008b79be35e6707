// The cards' shadow, painted as a picture where a box shadow is slow.
//
// The web view paints in software, and there a shadow with a small blur (the card token's
// "0 1px 2px" layer) is blurred pixel by pixel across the whole card at every paint of every card:
// most of the first frame of the goals, habits and focus pages. That thin layer is drawn once here,
// on a canvas, from the token itself (the same blur, offset and colour, the card's own corners
// cut out as a box shadow leaves them), and laid around each card as a nine-part border picture,
// which paints as copies. The soft layers stay a box shadow: a wide blur paints fast.
//
// The style sheet's `.card-shadow` reads what this writes on the document root; until then, and
// wherever no canvas can draw, it falls back to the whole token as a box shadow.

/** The corner radius the picture is cut for: the cards' 0.75 rem. */
export const CARD_RADIUS = 12;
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

/** How the picture sits: `out` px beyond the border box, `slice` px from each edge to its middle. */
export function edgeGeometry(thin: ShadowLayer[], radius = CARD_RADIUS): { out: number; slice: number; box: number; side: number } {
  // A blur of b px is a Gaussian of b / 2; past three of those it adds nothing a pixel can show.
  const reach = Math.max(...thin.map((l) => Math.ceil(l.blur * 1.5) + Math.max(Math.abs(l.x), Math.abs(l.y))));
  // Along an edge the shadow is the same everywhere once the corner's curve and its blur are past.
  const slice = reach + radius + reach;
  const box = 2 * (radius + reach) + 2;
  return { out: reach, slice, box, side: box + 2 * reach };
}

/** Draws the thin layers around a rounded box on a canvas; null when there is no canvas to draw on. */
function drawEdge(thin: ShadowLayer[], radius: number, scale: number): { url: string; out: number; slice: number } | null {
  const { out, slice, box, side } = edgeGeometry(thin, radius);
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = Math.ceil(side * scale);
  let g: CanvasRenderingContext2D | null = null;
  try {
    g = canvas.getContext('2d');
  } catch {
    return null;
  }
  if (!g || typeof g.roundRect !== 'function') return null;
  g.scale(scale, scale);
  // Each layer is cast by a box drawn far off the canvas, so only its shadow lands; shadows are
  // set in canvas pixels, untouched by the scale. A box shadow's blur b is a Gaussian of b / 2, as
  // is a canvas's shadowBlur b.
  const far = side + 100;
  for (const l of [...thin].reverse()) {
    g.shadowColor = l.color;
    g.shadowBlur = l.blur * scale;
    g.shadowOffsetX = (l.x - far) * scale;
    g.shadowOffsetY = l.y * scale;
    g.beginPath();
    g.roundRect(out + far, out, box, box, radius);
    g.fill();
  }
  // An outer box shadow is never painted under its own box.
  g.shadowColor = 'transparent';
  g.globalCompositeOperation = 'destination-out';
  g.beginPath();
  g.roundRect(out, out, box, box, radius);
  g.fill();
  const url = canvas.toDataURL('image/png');
  return url.startsWith('data:image/png') ? { url, out, slice } : null;
}

const VARS = ['--card-shadow-soft', '--card-edge', '--card-edge-out', '--card-edge-slice', '--card-edge-width'];

/** Draws the picture from the token as it now stands and writes it on the root; false when it could not. */
export function paintCardEdge(root: HTMLElement = document.documentElement): boolean {
  const layers = parseShadow(getComputedStyle(root).getPropertyValue('--shadow-card').trim());
  const split = layers && splitCardShadow(layers);
  const scale = window.devicePixelRatio || 1;
  const edge = split && split.thin.length ? drawEdge(split.thin, CARD_RADIUS, scale) : null;
  if (!split || !edge) {
    for (const name of VARS) root.style.removeProperty(name);
    return false;
  }
  root.style.setProperty('--card-shadow-soft', split.soft);
  root.style.setProperty('--card-edge', `url("${edge.url}")`);
  root.style.setProperty('--card-edge-out', `${edge.out}px`);
  root.style.setProperty('--card-edge-slice', String(Math.round(edge.slice * scale)));
  root.style.setProperty('--card-edge-width', `${edge.slice}px`);
  return true;
}

/** Paints the picture now and again whenever the theme or the screen's pixel density changes. */
export function watchCardEdge(root: HTMLElement = document.documentElement): () => void {
  if (typeof document === 'undefined' || typeof MutationObserver === 'undefined') return () => undefined;
  paintCardEdge(root);
  const themes = new MutationObserver(() => paintCardEdge(root));
  themes.observe(root, { attributes: true, attributeFilter: ['data-theme'] });
  let density: MediaQueryList | null = null;
  const onDensity = () => {
    paintCardEdge(root);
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
