// The reference counting that every fake COM object of these tests shares.
// The test owns the objects; the code under test only borrows references,
// so a count back at zero means every reference was given back.
#ifndef ZAV_TESTS_WINE_D3D_FAKE_COM_H
#define ZAV_TESTS_WINE_D3D_FAKE_COM_H

#include <string>
#include <vector>

#include "com_stubs.h"

// Names of the objects whose last reference went, in order.
inline std::vector<std::string>& ReleaseLog() {
    static std::vector<std::string> log;
    return log;
}

template <class Stub>
class Fake : public Stub {
public:
    explicit Fake(std::string name = "") : m_name(std::move(name)) {}
    virtual ~Fake() = default;
    Fake(const Fake&) = delete;
    Fake& operator=(const Fake&) = delete;

    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        if (m_refs == 0) {
            ++m_overReleases;
            return 0;
        }
        if (--m_refs == 0 && !m_name.empty()) ReleaseLog().push_back(m_name);
        return m_refs;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        if (object) *object = nullptr;
        return E_NOINTERFACE;
    }

    // Hands the object out with a new reference, as a creating call does.
    template <class I>
    I* GiveOut() {
        AddRef();
        return this;
    }

    ULONG refs() const { return m_refs; }
    int overReleases() const { return m_overReleases; }

private:
    std::string m_name;
    ULONG m_refs = 0;
    int m_overReleases = 0;
};

#endif
