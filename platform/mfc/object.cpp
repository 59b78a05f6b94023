/*
 * Keeps a process-wide list of registered runtime classes, so an object can be made from its class
 * name. RegisterRuntimeClass appends under a mutex. FromName checks CObject's own class, then
 * scans the list in registration order, so the first class registered under a name wins.
 * IsDerivedFrom follows each class's base-class function until it meets the class asked for or
 * null.
 */
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/mfc/afxobject.h"

namespace {
struct Registry {
    std::mutex mutex;
    std::vector<const CRuntimeClass*> classes;
};
// Built on first use, so registrations made during static initialisation in other files find it
// ready.
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}
}  // namespace

const CRuntimeClass CObject::classCObject = {"CObject", nullptr, &CObject::_GetBaseClass};
const CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }

const CRuntimeClass* platform::mfc::RegisterRuntimeClass(const CRuntimeClass* cls) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    r.classes.push_back(cls);
    return cls;
}

// A class without a factory function gives null.
CObject* CRuntimeClass::CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
    // A class counts as derived from itself.
    for (const CRuntimeClass* c = this; c; c = c->m_pfnGetBaseClass ? c->m_pfnGetBaseClass() : nullptr) {
        if (c == base) return TRUE;
    }
    return FALSE;
}

const CRuntimeClass* CRuntimeClass::FromName(const char* className) {
    if (!className) return nullptr;
    if (std::strcmp(className, CObject::classCObject.m_lpszClassName) == 0) return &CObject::classCObject;
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    for (const CRuntimeClass* c : r.classes) {
        if (std::strcmp(c->m_lpszClassName, className) == 0) return c;
    }
    return nullptr;
}

CObject* CRuntimeClass::CreateObject(const char* className) {
    const CRuntimeClass* c = FromName(className);
    return c ? c->CreateObject() : nullptr;
}
