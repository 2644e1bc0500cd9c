import { CheckCircle2 } from "lucide-react";
import { formatCount, formatElapsed, importProgressPercent, type BibleImportProgress, type BibleImportSummary } from "./helpers";
import "./panels.css";

export interface BibleImportStatusProps {
  progress: BibleImportProgress | null;
  summary: BibleImportSummary | null;
}

const FIRST_LAUNCH = "First launch only. KJV and NKJV are ready to use now — the rest appear as they land.";

export function BibleImportStatus({ progress, summary }: BibleImportStatusProps) {
  if (summary) {
    return (
      <div className="kivo-bible-import" data-done="" role="status">
        <div className="kivo-bible-import__title">
          <CheckCircle2 size={12} aria-hidden="true" />
          {summary.imported} Translations Ready
        </div>
        <div className="kivo-bible-import__detail">
          {formatCount(summary.verses)} verses in {formatElapsed(summary.elapsedMs)}
          {summary.failed > 0 ? ` · ${summary.failed} failed` : ""}
        </div>
      </div>
    );
  }
  if (!progress) return null;
  const indexing = progress.stage === "indexing";
  const pct = indexing ? 100 : importProgressPercent(progress);
  return (
    <div className="kivo-bible-import" role="status">
      <div className="kivo-bible-import__head">
        <span className="kivo-bible-import__title">
          <span className="kivo-progress-spinner" aria-hidden="true" />
          {indexing ? "Building Search Index" : "Preparing Bibles"}
        </span>{" "}
        <span className="kivo-bible-import__count">{indexing ? `${progress.total}/${progress.total}` : `${progress.current}/${progress.total}`}</span>
      </div>
      <div className="kivo-bible-import__bar" role="progressbar" aria-valuenow={pct} aria-valuemin={0} aria-valuemax={100}>
        <div className="kivo-bible-import__fill" style={{ width: `${pct}%` }} />
      </div>
      {indexing ? (
        <div className="kivo-bible-import__detail">Almost done — making every verse searchable</div>
      ) : (
        <div className="kivo-bible-import__detail">
          {progress.name}
          {progress.verses && progress.verses > 0 ? ` ${formatCount(progress.verses)} verses` : ""}
        </div>
      )}
      <div className="kivo-bible-import__note">{FIRST_LAUNCH}</div>
    </div>
  );
}
