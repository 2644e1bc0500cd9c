// Declarations of scripts/contract.mjs for the tests that import it.
export const CONTRACT_DIR: string;
export const CONTRACT_FILES: string[];
export function readTables(invoke: string): { commands: unknown[]; events: unknown[] };
export function generate(tables: unknown): Record<string, string>;
export function writeContract(texts: Record<string, string>, dir?: string): string[];
