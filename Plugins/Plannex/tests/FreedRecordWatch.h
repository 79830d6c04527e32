// Tells whether a record of the calendar is freed while an appointment still points at it. Such an
// appointment's next notice reads freed memory, which crashes only now and then; here every free
// on the UI thread is looked at while a watch runs (the test program replaces the global
// operator delete for that), and a watched record's memory is kept until the watch ends, so that
// a late read finds the destroyed record instead of another object. A memory checker that takes
// over operator delete (valgrind) leaves the watch blind; it reports such reads itself.
#pragma once

#include <map>

class CBCGPPlannerManagerCtrl;
class CObject;

class FreedRecordWatch {
public:
    // Watches the records the planner's appointments point at now; one watch at a time.
    explicit FreedRecordWatch(CBCGPPlannerManagerCtrl* planner);
    ~FreedRecordWatch();
    FreedRecordWatch(const FreedRecordWatch&) = delete;
    FreedRecordWatch& operator=(const FreedRecordWatch&) = delete;

    // How many watched records were freed, and how many of them while an appointment pointed at
    // them.
    int Freed() const { return m_freed; }
    int FreedWhileShown() const { return m_freedWhileShown; }

    // From operator delete: TRUE when the memory is kept until the watch ends.
    static bool Note(void* p);

private:
    struct Watched {
        const CObject* record;  // as an appointment holds it
        bool freed;
    };
    CBCGPPlannerManagerCtrl* m_planner;
    // By the address delete sees.
    std::map<const void*, Watched> m_records;
    int m_freed = 0;
    int m_freedWhileShown = 0;
};
