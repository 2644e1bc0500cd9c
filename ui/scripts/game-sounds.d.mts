/** A sound recipe after its checks, its notes and repeats expanded into layers. */
export interface SoundRecipe {
  duration: number;
  peak: number;
  layers: Record<string, unknown>[];
  post: Record<string, unknown>[];
}
/** One sound of a recipe file: where it lands in the built pages and how it is made. */
export interface SoundItem {
  path: string;
  folder: string;
  name: string;
  bitrate: number;
  recipe: SoundRecipe;
}
export const SAMPLE_RATE: number;
export const RECIPE_DIR: string;
export function noteFrequency(name: string): number;
export function normalizeRecipe(where: string, recipe: unknown): SoundRecipe;
export function filterGraph(recipe: SoundRecipe): string;
export function loadSoundRecipes(dir?: string): SoundItem[];
export function findFfmpeg(): { bin: string; version: string };
export function renderSound(item: SoundItem, ffmpeg?: { bin: string; version: string }): Promise<Buffer>;
export function renderAllSounds(options?: { items?: SoundItem[]; cacheDir?: string; jobs?: number }): Promise<{ path: string; bytes: Buffer }[]>;
