#pragma once
// The install steps that record and link an installation: the user's PATH, the product key and
// uninstall entry, links, firewall rules. The install run calls them in its order; each reads
// the install object's description and install folder. UI thread.

#include "setup/CInstallDescription.h"

namespace tn::setup {

class CTNInstall;

class InstallSteps {
public:
    virtual ~InstallSteps() = default;
    // Adds the description's folders to the user's PATH; false when none could be.
    virtual bool AddToUserPath(CTNInstall& install) = 0;
    // Writes the product key and the uninstall entry; false when a key cannot be made.
    virtual bool WriteProductRegistry(CTNInstall& install) = 0;
    // Creates the description's links; false when the install folder is unknown.
    virtual bool CreateShortcuts(CTNInstall& install) = 0;
    // Lets one installed program accept connections; its outcome is not examined.
    virtual void AddFirewallRule(CTNInstall& install, const InstallItem& item) = 0;
};

// Steps that succeed without doing anything: what the install runs until the registry, link
// and PATH steps are given to it.
class NoInstallSteps : public InstallSteps {
public:
    bool AddToUserPath(CTNInstall&) override { return true; }
    bool WriteProductRegistry(CTNInstall&) override { return true; }
    bool CreateShortcuts(CTNInstall&) override { return true; }
    void AddFirewallRule(CTNInstall&, const InstallItem&) override {}
};

// The steps as the setup program runs them: the install object's own (CTNInstall's
// WriteProductRegistry, AddToUserPath, CreateShortcuts and AddFirewallRule).
class SystemInstallSteps : public InstallSteps {
public:
    bool AddToUserPath(CTNInstall& install) override;
    bool WriteProductRegistry(CTNInstall& install) override;
    bool CreateShortcuts(CTNInstall& install) override;
    void AddFirewallRule(CTNInstall& install, const InstallItem& item) override;
};

}  // namespace tn::setup
