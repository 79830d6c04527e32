#include "FreedRecordWatch.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "CBGAppointment.h"
#include "KitGantt.h"

namespace {
std::atomic<FreedRecordWatch*> g_watch{nullptr};
}  // namespace

FreedRecordWatch::FreedRecordWatch(CBCGPPlannerManagerCtrl* planner)
    : m_planner(planner), m_thread(std::this_thread::get_id())
{
    for (int i = 0; i < planner->GetAppointmentCount(); ++i)
        if (auto* app = dynamic_cast<CBGAppointment*>(planner->GetAppointment(i)))
            if (CObject* record = app->GetUserData()) m_records[dynamic_cast<void*>(record)] = {record, false};
    g_watch.store(this);
}

FreedRecordWatch::~FreedRecordWatch()
{
    g_watch.store(nullptr);
    for (auto& [address, watched] : m_records)
        if (watched.freed) std::free(const_cast<void*>(address));
}

bool FreedRecordWatch::Note(void* p)
{
    FreedRecordWatch* watch = g_watch.load();
    // Nothing here allocates or frees: it runs inside operator delete.
    if (!watch || !p || std::this_thread::get_id() != watch->m_thread) return false;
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
