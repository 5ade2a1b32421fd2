#include "ui/preview_job.h"

#include "app/job.h"

namespace korvane::ui {

PreviewTarget PreviewTargetOf(const Settings& s, const Workspace& workspace) {
    const Job job = CheckJob(JobKind::Export, s, workspace);
    return {job.offset, job.geometry};
}

}  // namespace korvane::ui
