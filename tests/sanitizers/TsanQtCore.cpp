// Linked into the ThreadSanitizer sub-build only (cmake/Sanitizers.cmake).
//
// Qt orders a posted event after everything its poster did before posting it: the
// event list is guarded by a QMutex. Qt from Debian is not instrumented, and on Linux
// QMutex is built on atomics and futexes, so ThreadSanitizer does not see that ordering.
// Then every queued call, the listener thread's hand-over of an alarm to the UI thread
// included, looks like a race on the call's arguments. Suppressing those reports would
// hide a real race on the same data, so this file tells ThreadSanitizer about Qt's
// guarantee instead. Posting to an object releases on the object's address, and the
// object handling an event acquires on it.
//
// Qt binds its own internal calls directly, so only calls from our code can be wrapped:
// the linker's --wrap redirects our references to these Qt functions to the __wrap_
// versions below, whose __real_ counterparts are Qt's. That covers what our code uses to
// reach another thread: QMetaObject::invokeMethod with a function or functor,
// QCoreApplication::postEvent, QObject::deleteLater and QObject::moveToThread; and, on the
// receiving side, QObject::event() and QWidget::event() (TsanQtWidgets.cpp) as reached
// through our classes' vtables. A cross-thread mechanism outside this list (a queued
// signal-slot connection, say) is still reported as a race: add it here, don't suppress it.
//
// The arguments are opaque pointers: the wrappers only need their addresses, and keeping
// Qt's headers out lets any program link this library.
#include <sanitizer/tsan_interface.h>

extern "C" {

// bool QMetaObject::invokeMethodImpl(QObject*, QtPrivate::QSlotObjectBase*,
//                                    Qt::ConnectionType, void*)  (static)
bool __real__ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv(
    void* object, void* slot, int type, void* ret);
bool __wrap__ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv(
    void* object, void* slot, int type, void* ret)
{
    __tsan_release(object);
    return __real__ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv(
        object, slot, type, ret);
}

// void QCoreApplication::postEvent(QObject*, QEvent*, int)  (static)
void __real__ZN16QCoreApplication9postEventEP7QObjectP6QEventi(void* receiver, void* event,
                                                               int priority);
void __wrap__ZN16QCoreApplication9postEventEP7QObjectP6QEventi(void* receiver, void* event,
                                                               int priority)
{
    __tsan_release(receiver);
    __real__ZN16QCoreApplication9postEventEP7QObjectP6QEventi(receiver, event, priority);
}

// void QObject::deleteLater(): posts the deletion to the object's thread.
void __real__ZN7QObject11deleteLaterEv(void* self);
void __wrap__ZN7QObject11deleteLaterEv(void* self)
{
    __tsan_release(self);
    __real__ZN7QObject11deleteLaterEv(self);
}

// void QObject::moveToThread(QThread*): what the old thread did to the object before
// handing it over happens before the new thread's first event on it.
void __real__ZN7QObject12moveToThreadEP7QThread(void* self, void* thread);
void __wrap__ZN7QObject12moveToThreadEP7QThread(void* self, void* thread)
{
    __tsan_release(self);
    __real__ZN7QObject12moveToThreadEP7QThread(self, thread);
}

// bool QObject::event(QEvent*): where queued calls and deferred deletions are carried out.
bool __real__ZN7QObject5eventEP6QEvent(void* self, void* event);
bool __wrap__ZN7QObject5eventEP6QEvent(void* self, void* event)
{
    __tsan_acquire(self);
    return __real__ZN7QObject5eventEP6QEvent(self, event);
}

} // extern "C"
