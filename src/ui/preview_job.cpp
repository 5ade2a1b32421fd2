/*
 * Runs the export's field check and keeps only the offset and geometry it yields.
 */
#include "ui/preview_job.h"

#include "app/job.h"

namespace korvane::ui {

PreviewTarget PreviewTargetOf(const Settings& settings, const Workspace& workspace) {
    const Job job = CheckJob(JobKind::Export, settings, workspace);
    return {job.offset, job.geometry};
}

}  // namespace korvane::ui
