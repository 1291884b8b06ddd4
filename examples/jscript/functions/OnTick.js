// Params:
window.Timers.Delete(0);
window.alert("Таймер: открыто схем " + Documents.Count);
