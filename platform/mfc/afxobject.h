// The framework's object root: run-time class information, kind-of tests and creation by class
// name. Provides CObject, CRuntimeClass and the DECLARE_/IMPLEMENT_ DYNAMIC and DYNCREATE macros.
// Leaves out serialisation schemas and the diagnostic dump.
#pragma once

#include "platform/core/wintypes.h"

class CObject;

struct CRuntimeClass {
    const char* m_lpszClassName;
    CObject* (*m_pfnCreateObject)();  // null for classes that cannot be made by name
    const CRuntimeClass* (*m_pfnGetBaseClass)();

    CObject* CreateObject() const;
    BOOL IsDerivedFrom(const CRuntimeClass* base) const;
    // Every class declared dynamic registers itself at static construction time.
    static const CRuntimeClass* FromName(const char* className);
    static CObject* CreateObject(const char* className);
};

namespace platform::mfc {
// Adds a class to the registry that FromName searches; returns its argument for static use.
const CRuntimeClass* RegisterRuntimeClass(const CRuntimeClass* cls);
}

class CObject {
public:
    virtual ~CObject() = default;
    virtual const CRuntimeClass* GetRuntimeClass() const;
    BOOL IsKindOf(const CRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }

    static const CRuntimeClass classCObject;
    static const CRuntimeClass* _GetBaseClass() { return nullptr; }

protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

#define DECLARE_DYNAMIC(class_name)                                   \
public:                                                               \
    static const CRuntimeClass class##class_name;                     \
    const CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name) \
    DECLARE_DYNAMIC(class_name)       \
    static CObject* CreateObject();

#define VAMORA_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, pfnNew)                             \
    const CRuntimeClass class_name::class##class_name = {                                          \
        #class_name, pfnNew, []() -> const CRuntimeClass* { return RUNTIME_CLASS(base_class_name); }}; \
    const CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); } \
    static const CRuntimeClass* const _vamora_registered_##class_name =                             \
        ::platform::mfc::RegisterRuntimeClass(RUNTIME_CLASS(class_name));

#define IMPLEMENT_DYNAMIC(class_name, base_class_name) \
    VAMORA_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, nullptr)

#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                         \
    CObject* class_name::CreateObject() { return new class_name; }                \
    VAMORA_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, &class_name::CreateObject)
