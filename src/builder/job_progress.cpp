#include "builder/job_progress.h"

namespace zorvik {

JobProgress& builderProgress() {
    static JobProgress* p = new JobProgress;  // never destroyed: job threads may outlive main
    return *p;
}

}  // namespace zorvik
