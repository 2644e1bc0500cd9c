// Declarations of scripts/contract.mjs for the tests that import it.
export const CONTRACT_FILE: string;
export function readTables(invoke: string): { commands: unknown[]; events: unknown[] };
export function generate(tables: unknown): string;
export function writeContract(text: string, file?: string): boolean;
