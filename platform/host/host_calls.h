// The host calls that reach classes and commands: class objects through
// the framework's factory table (host classes, factories already made) or
// the registry and loader (module classes); one object per class per root
// environment for commands, engines and filters; commands run by class id.
#pragma once

#include <vector>

#include "platform/framework/commands/command.h"
#include "platform/framework/generic_iterator.h"
#include "platform/framework/property_object.h"
#include "platform/ui/ui_types.h"

using IUnknownIterator = yq_std::generic_iterator<IUnknown*>;

// The property-object factory of a class, add-referenced; null and the
// failure when there is none. The environment is not needed to find it.
HRESULT KVCoGetClassObject(REFCLSID clsid, IPropertyObjectFactory** out, IUnknown* environment);
// The class object of a class under any interface (IClassFactory for a
// plain class).
HRESULT KVGetClassObject(REFCLSID clsid, REFIID riid, void** out);
// A new object of a property-object class: CreateInstance, then PostInit.
HRESULT KVCoGetNewObj(REFCLSID clsid, IUnknown* environment, IPropertyObject** out);
// The collection of all objects of a class (its module is loaded first, so
// a factory that keeps its own collection answers).
HRESULT KVCoGetClassCollection(REFCLSID clsid, IUnknown* environment, IPropertyObjectSet** out);
// The root environment's objects of every class registered in the
// category, made on first request, in registry order; classes that cannot
// be made are left out. `flag` is kept for the callers and changes nothing.
// The caller deletes the iterator.
HRESULT KVCoEnumObjectsOfCAT(IUnknown* environment, REFGUID catid, bool flag, IUnknownIterator** out);
// Destroys what an object owns, at any depth and in member order, then the
// object, as the host does when it closes a job: objects of a job refer to
// one another (a point and its coordinate record) and would otherwise keep
// one another alive.
void DestroyWithOwned(IPropertyObject* object);
// The root environment's object of a class, made on first request. For the
// view class ids (CLSID_HostCadView, CLSID_HostMapView) it is the root's
// display settings object of that view (one per root, the one
// KVCoGetProjectOptions gives the root for that id), not the view command
// that KVCoExecCommand runs under the same id.
HRESULT KVCoFindObject(IUnknown* environment, REFCLSID clsid, IUnknown** out);
// Whether the host would offer the command of a class on a selection:
// CmdIsApplicable, then CmdCanExecute; S_OK when both answer S_OK, else the
// first other answer. Callers that run only what is offered ask this first.
HRESULT KVCoCanExecCommand(IUnknown* environment, REFCLSID clsid, IPropertyObjectSet* selection, int32_t sub_id,
                           uint32_t flags);
// Runs the command of a class on a selection: CmdExecute, asked for
// explicitly, so whether the command is offered (KVCoCanExecCommand) is not
// asked. With a result slot the command's result goes to the caller;
// without one a view result goes to the environment's view site (ShowView
// for the selection's first object, else the environment's project, under
// the command's class id) and a session result is run by the host in the
// environment's runner, in a log section named after the command. With `wait` the call
// pumps the user-interface thread until that session has ended and
// answers how it ended; without, it answers CmdExecute's result.
HRESULT KVCoExecCommand(IUnknown* environment, REFCLSID clsid, IPropertyObjectSet* selection, int32_t sub_id,
                        uint32_t flags, IUnknown* parameters, IPropStorage* storage, IUnknown** result, bool wait);
// The project's object of an options class: the object the environment
// serves under that class id, else a project environment's project when it
// is of that class (its own, a base or its aggregate's: the project data
// asked for by the job class), else a new one, kept by the environment from
// then on. Given a project object instead of an environment, the project
// answers for any class it is (its project data) and nothing else.
HRESULT KVCoGetProjectOptions(IUnknown* environment, REFCLSID clsid, IPropertyObject** out);
// The class id under which the root environment keeps `object` (a command,
// an engine or a filter it made): S_OK and the id, S_FALSE when the root
// keeps no such object, E_INVALIDARG for an environment the host did not make.
HRESULT KVCoGetObjectCLSID(IUnknown* environment, IUnknown* object, CLSID* out);

// Destroys every object of the set (the set is read first, so it may be a
// live member set). With a host environment the deletion is one execution
// context "Delete" of that environment: one undo step, and all or nothing
// (a failure rolls back the objects destroyed so far and is returned).
// Without one the objects are destroyed outside any context. `notify`
// says whether the changes are posted. Objects destroyed already are
// passed over; owned members stay, without their owner.
HRESULT KVCoDeleteObjects(IPropertyObjectSet* set, IUnknown* environment, bool notify);
// Every object of class `clsid` in the job that holds `object` (the owner
// chain, property 50, climbed to the job; the job's objects at any depth,
// in member order), as a new set the caller releases. A job asked for
// itself answers its own objects; an object outside any job answers an
// empty set. E_POINTER for a null object or out.
HRESULT KVCoGetJobMembers(IPropertyObject* object, REFCLSID clsid, IPropertyObjectSet** out);

// The host's main window for an environment (the root's, shared by its
// projects), or for a property object (the window of the root its
// environment belongs to, see THostEnvironment::RootOf); null for an
// object the host cannot place.
HWND KVCoGetWindow(IUnknown* environment);

namespace kv {
// Makes the framework ask the registry and loader for class ids that no
// framework factory has (done once by the first host environment).
void InstallHostClassResolver();
}  // namespace kv
