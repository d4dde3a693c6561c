#include "mqtt/mosquitto_api.h"

#include <QLibrary>
#include <memory>

namespace dra {

namespace {

struct Loaded {
    QLibrary library{QStringLiteral("mosquitto"), 1};
    MosquittoApi api{};
    QString error;
    bool ok = false;

    template <typename F>
    bool find(F& fn, const char* name) {
        fn = reinterpret_cast<F>(library.resolve(name));
        if (!fn) error = QStringLiteral("the MQTT library has no ") + QLatin1String(name);
        return fn != nullptr;
    }

    Loaded() {
        if (!library.load()) {
            error =
                QStringLiteral("the MQTT library could not be loaded: ") + library.errorString();
            return;
        }
        decltype(&mosquitto_lib_init) lib_init = nullptr;
        MosquittoApi& a = api;
        ok = find(lib_init, "mosquitto_lib_init") && find(a.strerror, "mosquitto_strerror") &&
             find(a.make, "mosquitto_new") && find(a.destroy, "mosquitto_destroy") &&
             find(a.int_option, "mosquitto_int_option") &&
             find(a.connect_callback_set, "mosquitto_connect_callback_set") &&
             find(a.disconnect_callback_set, "mosquitto_disconnect_callback_set") &&
             find(a.message_callback_set, "mosquitto_message_callback_set") &&
             find(a.username_pw_set, "mosquitto_username_pw_set") &&
             find(a.will_set, "mosquitto_will_set") && find(a.tls_set, "mosquitto_tls_set") &&
             find(a.connect_async, "mosquitto_connect_async") &&
             find(a.socket, "mosquitto_socket") && find(a.loop_read, "mosquitto_loop_read") &&
             find(a.loop_write, "mosquitto_loop_write") &&
             find(a.loop_misc, "mosquitto_loop_misc") &&
             find(a.want_write, "mosquitto_want_write") && find(a.ssl_get, "mosquitto_ssl_get") &&
             find(a.disconnect, "mosquitto_disconnect") && find(a.publish, "mosquitto_publish") &&
             find(a.subscribe, "mosquitto_subscribe") &&
             find(a.reason_string, "mosquitto_reason_string") && find(a.ssl_pending, "SSL_pending");
        if (ok) lib_init();
    }
    // No mosquitto_lib_cleanup as the program ends: a connection may still be starting on its
    // thread, and the OpenSSL it would clean up cleans up after itself.
};

}  // namespace

const MosquittoApi* MosquittoApi::get(QString* error) {
    static Loaded loaded;
    if (!loaded.ok && error) *error = loaded.error;
    return loaded.ok ? &loaded.api : nullptr;
}

}  // namespace dra
