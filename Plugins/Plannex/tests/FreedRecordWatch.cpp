#include "FreedRecordWatch.h"

#include <cstdlib>
#include <new>

#include "CBGAppointment.h"
#include "KitGantt.h"

namespace {
// The watch is the thread's that made it: other threads' frees never look at it, so a watch that
// ends meanwhile is never read by them.
thread_local FreedRecordWatch* t_watch = nullptr;
}  // namespace

FreedRecordWatch::FreedRecordWatch(CBCGPPlannerManagerCtrl* planner)
    : m_planner(planner)
{
    for (int i = 0; i < planner->GetAppointmentCount(); ++i)
        if (auto* app = dynamic_cast<CBGAppointment*>(planner->GetAppointment(i)))
            if (CObject* record = app->GetUserData()) m_records[dynamic_cast<void*>(record)] = {record, false};
    t_watch = this;
}

FreedRecordWatch::~FreedRecordWatch()
{
    t_watch = nullptr;
    for (auto& [address, watched] : m_records)
        if (watched.freed) std::free(const_cast<void*>(address));
}

bool FreedRecordWatch::Note(void* p)
{
    FreedRecordWatch* watch = t_watch;
    // Nothing here allocates or frees: it runs inside operator delete.
    if (!watch || !p) return false;
    const auto found = watch->m_records.find(p);
    if (found == watch->m_records.end() || found->second.freed) return false;
    found->second.freed = true;
    ++watch->m_freed;
    // The appointments are all alive here: the planner frees its own, never the records.
    for (int i = 0; i < watch->m_planner->GetAppointmentCount(); ++i) {
        auto* app = dynamic_cast<CBGAppointment*>(watch->m_planner->GetAppointment(i));
        if (app && app->GetUserData() == found->second.record) ++watch->m_freedWhileShown;
    }
    return true;
}

void operator delete(void* p) noexcept
{
    if (!FreedRecordWatch::Note(p)) std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    if (!FreedRecordWatch::Note(p)) std::free(p);
}
