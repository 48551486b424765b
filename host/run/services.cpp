// The services table. Each entry records the call, does its work, and keeps every C++
// exception on the host's side of the module's frames.
#include "services.h"

#include <cstring>
#include <utility>

#include "run/gauge_host.h"
#include "read/text.h"
#include "run/checked_call.h"
#include "run/crash.h"
#include "run/guard.h"
#include "run/service_gate.h"

namespace gaugehost {

namespace {

// The services are static functions called with the module's arguments alone, so this is how they
// find their host.
GaugeHost* g_host = nullptr;  // the one host whose services the module calls; none: they do nothing

struct ServiceRow {
    PanelServiceSlot slot;
    const char* name;
    void* function;  // the host's, in the table the rows are of
    uint32_t words;  // its arguments, 32 bits each
};

}  // namespace

void GaugeHost::serve() { g_host = this; }
// Clears the pointer only while it is still this host's, so that a host stopped after another has
// begun to serve does not cut the other off.
void GaugeHost::stop_serving() {
    if (g_host == this) g_host = nullptr;
}

// A call passes from the gate to the service's function here, then to Serve, which runs a small
// body on the current GaugeHost. Being nested, the type may use GaugeHost's members whatever their
// access.
struct GaugeHost::Services {
    // The call as the host sees it: recorded, and judged by the table it came through.
    static void Received(GaugeHost& h, int table, PanelServiceSlot slot, std::vector<uint32_t>&& args) {
        if (h.record_calls_) h.calls_.push_back({slot, std::move(args)});
        // `table` is compiled into the function that was called, so it tells which table the
        // module read its pointer from, however long ago. Only slots with a row get here, so
        // ServiceName is not null.
        if (table != h.bound_table_)
            h.contract_fault(ContractFault::Kind::ServicesTable, "ImportTable",
                             std::string("ImportTable: ") + ServiceName(slot) + " came through the services table bound before the last rebinding; "
                             "the module must read ImportTable[0].import_pointer anew for every call, not keep a copy");
    }

    template <class F>
    static void Serve(int table, PanelServiceSlot slot, std::vector<uint32_t> args, F&& body) {
        // With no host serving, the call returns before anything is recorded or its arguments are
        // looked at. `work` lives to the end of the function, so it covers the recording, the body
        // and the reporting of a fault.
        GaugeHost* h = g_host;
        if (!h) return;
        HostWork work;
        Received(*h, table, slot, std::move(args));
        try {
            body(*h);
        } catch (const std::exception& e) {
            // An exception becomes a fault on the host and the service then returns to the module
            // normally; unwinding must not run on into the module's frames, which know nothing of
            // C++ exceptions.
            h->fault(e.what());
        } catch (...) {
            h->fault("an unexpected error in the host");
        }
    }

    // T is the table the function belongs to, 0 or 1. Making it a template argument gives each
    // service a separate function for each table, which is what lets Received tell a stale pointer
    // from a current one. The other services follow the same pattern.
    template <int T, PanelServiceSlot Slot>
    static void __stdcall QueryElements(ElementHeader* root) {
        Serve(T, Slot, {Address(root)}, [&](GaugeHost& h) { h.is_root(root, "QueryElements"); });
    }
    template <int T, PanelServiceSlot Slot>
    static void __stdcall InstallElements(ElementHeader* root, uint32_t handle) {
        Serve(T, Slot, {Address(root), handle}, [&](GaugeHost& h) { h.install_elements(root, handle); });
    }
    template <int T, PanelServiceSlot Slot>
    static void __stdcall InitializeElements(ElementHeader* root) {
        Serve(T, Slot, {Address(root)}, [&](GaugeHost& h) {
            // The order is judged only once the root has been accepted, so a wrong root does not
            // also draw the complaint about InstallElements.
            if (h.is_root(root, "InitializeElements") && !h.installed_) h.fault("InitializeElements came before InstallElements");
        });
    }
    template <int T, PanelServiceSlot Slot>
    static void __stdcall UpdateElements(ElementHeader* root) {
        Serve(T, Slot, {Address(root)}, [&](GaugeHost& h) { h.update_elements(root); });
    }
    template <int T, PanelServiceSlot Slot>
    static void __stdcall GenerateElements(ElementHeader* root, uint32_t phase) {
        Serve(T, Slot, {Address(root), phase}, [&](GaugeHost& h) { h.is_root(root, "GenerateElements"); });
    }
    template <int T, PanelServiceSlot Slot>
    static void __stdcall DrawElements(ElementHeader* root) {
        Serve(T, Slot, {Address(root)}, [&](GaugeHost& h) {
            // A deliberate crash inside the host's own code, made on request while a service runs;
            // volatile keeps the compiler from dropping the store.
            if (HostFaultWanted()) *static_cast<volatile int*>(nullptr) = 0;
            h.draw_elements(root);
        });
    }
    template <int T, PanelServiceSlot Slot>
    static void __stdcall KillElements(ElementHeader* root) {
        Serve(T, Slot, {Address(root)}, [&](GaugeHost& h) { h.kill_elements(root); });
    }
    template <int T, PanelServiceSlot Slot>
    static void __stdcall InstallMouseAreas(MouseArea* areas, GaugeHeader* gauge, PixelPoint* size) {
        Serve(T, Slot, {Address(areas), Address(gauge), Address(size)},
              [&](GaugeHost& h) { h.install_mouse_areas(areas, gauge, size); });
    }
    template <int T, PanelServiceSlot Slot>
    static void __stdcall RegisterMouseAreas(MouseArea* areas, GaugeHeader* gauge) {
        Serve(T, Slot, {Address(areas), Address(gauge)}, [&](GaugeHost& h) {
            // The list is known by its address alone, compared with the one install_mouse_areas
            // left in mouse_. Registering the same list twice passes, since the second call only
            // sets mouse_live_ again.
            if (!h.mouse_installed_ || Address(areas) != h.mouse_.address)
                h.fault("RegisterMouseAreas got a list that InstallMouseAreas did not install");
            else if (Address(gauge) != h.gauge().header_address)
                h.fault("RegisterMouseAreas got " + Hex(Address(gauge), 8) + ", not the gauge's header");
            else
                h.mouse_live_ = true;
        });
    }
    template <int T, PanelServiceSlot Slot>
    static void __stdcall UnregisterMouseAreas(MouseArea* areas, GaugeHeader* gauge) {
        Serve(T, Slot, {Address(areas), Address(gauge)}, [&](GaugeHost& h) {
            // Needs a live registration, so a second call in a row is a fault. mouse_installed_ is
            // left as it is, so the same list can be registered again without a new install.
            if (!h.mouse_live_ || Address(areas) != h.mouse_.address)
                h.fault("UnregisterMouseAreas got a list that is not registered");
            else if (Address(gauge) != h.gauge().header_address)
                h.fault("UnregisterMouseAreas got " + Hex(Address(gauge), 8) + ", not the gauge's header");
            else
                h.mouse_live_ = false;
        });
    }
    template <int T, PanelServiceSlot Slot>
    static void __stdcall InitializeVariable(ModuleVariable* variable) {
        Serve(T, Slot, {Address(variable)}, [&](GaugeHost& h) { h.initialize_variable(variable); });
    }
    template <int T, PanelServiceSlot Slot>
    static void __stdcall RefreshVariable(ModuleVariable* variable) {
        Serve(T, Slot, {Address(variable)}, [&](GaugeHost& h) { h.refresh_variable(variable); });
    }

    // Every service the host provides, in slot order: each row's slot, name and function from
    // the one name, `QueryElements` giving QueryElementsSlot, "QueryElements" and the function.
#define SERVICE_ROW(name) {name##Slot, #name, Entry(&name<T, name##Slot>), Words(&name<T, name##Slot>)}
    // Built at the first call and kept, once for each T: the slots, names and word counts are the
    // same in both lists, and only the functions differ.
    template <int T>
    static const std::vector<ServiceRow>& Rows() {
        static const std::vector<ServiceRow> rows = {
            SERVICE_ROW(QueryElements),
            SERVICE_ROW(InstallElements),
            SERVICE_ROW(InitializeElements),
            SERVICE_ROW(UpdateElements),
            SERVICE_ROW(GenerateElements),
            SERVICE_ROW(DrawElements),
            SERVICE_ROW(KillElements),
            SERVICE_ROW(InstallMouseAreas),
            SERVICE_ROW(RegisterMouseAreas),
            SERVICE_ROW(UnregisterMouseAreas),
            SERVICE_ROW(InitializeVariable),
            SERVICE_ROW(RefreshVariable),
        };
        return rows;
    }
#undef SERVICE_ROW

    template <class F>
    static void* Entry(F* function) {
        return reinterpret_cast<void*>(function);
    }
    // Counts the arguments from the function's type, so the number cannot drift from the
    // signature: InstallElements, with a pointer and a uint32_t, gives 2. The gate copies that
    // many words and removes as many from the module's stack on return, so a wrong count would
    // shift the module's stack pointer. The assertion makes one argument equal one word.
    template <class... A>
    static constexpr uint32_t Words(void(__stdcall*)(A...)) {
        static_assert(((sizeof(A) == 4) && ...), "a service takes 32-bit arguments only");
        return sizeof...(A);
    }

    // Any other slot: the arguments are unknown, so the call cannot be returned from.
    template <int Slot>
    static void __stdcall Trap() {
        Fatal(CurrentRoutine(), "called panel service slot " + std::to_string(Slot) + ", which this host does not provide", StatusCrashed);
    }
    // A trap receives nothing that tells it which slot was called, so each slot gets a function of
    // its own with the number compiled in.
    template <int... Slots>
    static std::vector<void*> Traps(std::integer_sequence<int, Slots...>) {
        return {reinterpret_cast<void*>(&Trap<Slots>)...};
    }
    // Every slot is an entry of the gate (service_gate.h), to the service or to the trap.
    template <int T>
    static std::vector<void*> Table() {
        static_assert(ServiceGateEntries == 2 * ServiceSlots, "an entry of the gate for every slot of both tables");
        std::vector<void*> t = Traps(std::make_integer_sequence<int, ServiceSlots>());
        // Table T owns the gate's entries from T * ServiceSlots on: with 64 slots, slot 3 of table
        // 1 is entry 67. Zero words will do for a trap, which takes no arguments and does not
        // return.
        for (int slot = 0; slot < ServiceSlots; ++slot)
            t[slot] = ServiceGate(T * ServiceSlots + slot, t[slot], 0, "panel service slot " + std::to_string(slot));
        // Sets the same gate entries a second time for the slots that have a service, replacing
        // the trap's function, word count and name. This has to come after the loop above, which
        // would otherwise put the traps back.
        for (const ServiceRow& row : Rows<T>()) t[row.slot] = ServiceGate(T * ServiceSlots + row.slot, row.function, row.words, row.name);
        return t;
    }
};

const char* ServiceName(int slot) {
    // Both tables have the same slots and names, so table 0's rows answer for either. A slot
    // without a service gives null, which a caller must check before making a string of it.
    for (const ServiceRow& row : GaugeHost::Services::Rows<0>())
        if (row.slot == slot) return row.name;
    return nullptr;
}

// ServiceSlots entries: the services in their slots, in every other a trap that ends the
// process naming the slot.
std::vector<void*> GaugeHost::services_table(int table) { return table ? Services::Table<1>() : Services::Table<0>(); }

void GaugeHost::bind_services(int table) {
    // From here on Received judges calls against this table, so a pointer the module kept from the
    // other one shows up as a contract fault.
    bound_table_ = table;
    for (uint32_t entry = model_.import_table;; entry += sizeof(ImportEntry)) {
        ImportEntry e;
        // The list has no count: it ends at an entry whose id is zero, or where the image can no
        // longer be read.
        if (!image_->read(entry, e) || e.import_id == 0) break;
        if (e.import_id == PanelServicesImportId) {
            // The module is given the address of the vector's own storage, so tables_[table] must
            // not be resized or destroyed while the module can still call through it.
            void* t = tables_[table].data();
            write_field(entry + offsetof(ImportEntry, import_pointer), t);
        }
    }
}

void GaugeHost::rebind_services() {
    require_loaded("rebind_services");
    // Switches between tables 0 and 1. The functions behind the two do the same work, so a module
    // that reads its import pointer for every call notices nothing, while one that kept a copy is
    // found out at its next call.
    bind_services(1 - bound_table_);
}

}  // namespace gaugehost
