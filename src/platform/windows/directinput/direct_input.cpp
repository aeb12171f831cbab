/*
 * Makes the DirectInput 8 interface for this program's module and lists the attached
 * force-feedback game controllers through it, turning every failed HRESULT into an error text.
 * create_direct_input joins the calling thread to COM before any DirectInput call.
 * attached_force_feedback collects copies of the device records through a callback into a Listing,
 * and checks that callback's memory flag only after EnumDevices has returned.
 */
#include "platform/windows/directinput/direct_input.hpp"

#include <new>

#include "platform/windows/directinput/com_apartment.hpp"
#include "platform/windows/directinput/hresult_text.hpp"

namespace tolvek {

namespace {

struct Listing {
  std::vector<DIDEVICEINSTANCEW> devices;
  bool out_of_memory = false;
};

// Nothing may be thrown through DirectInput's frames.
BOOL CALLBACK list_device(LPCDIDEVICEINSTANCEW device, LPVOID context) {
  auto& listing = *static_cast<Listing*>(context);
  try {
    listing.devices.push_back(*device);
  } catch (const std::bad_alloc&) {
    listing.out_of_memory = true;
    // Stopping the listing early leaves a partial list, which the caller turns into an
    // out-of-memory failure instead of returning it.
    return DIENUM_STOP;
  }
  return DIENUM_CONTINUE;
}

}  // namespace

Result<Unit> checked_hresult(HRESULT result) {
  if (FAILED(result)) return Failure{hresult_text(result)};
  return Unit{};
}

Result<ComPointer<IDirectInput8W>> create_direct_input() {
  join_com_for_this_thread();
  HMODULE module = GetModuleHandleW(nullptr);
  if (module == nullptr) return Failure{hresult_text(HRESULT_FROM_WIN32(GetLastError()))};
  ComPointer<IDirectInput8W> input;
  const HRESULT created =
      DirectInput8Create(module, kDirectInputVersion, IID_IDirectInput8W, input.put_void(), nullptr);
  if (FAILED(created)) return Failure{hresult_text(created)};
  // A success code that handed out no interface is reported as an invalid pointer.
  if (!input) return Failure{hresult_text(E_POINTER)};
  return input;
}

Result<std::vector<DIDEVICEINSTANCEW>> attached_force_feedback(IDirectInput8W& input) {
  Listing listing;
  const HRESULT listed = input.EnumDevices(kGameControllers, list_device, &listing, kAttachedForceFeedback);
  if (FAILED(listed)) return Failure{hresult_text(listed)};
  if (listing.out_of_memory) return Failure{hresult_text(E_OUTOFMEMORY)};
  return std::move(listing.devices);
}

}  // namespace tolvek
