// Params:
window.alert("Main: пример на JScript запущен");
var blobs = window.Blobs;
var store = blobs.Items(blobs.Add());
window.alert("Blob: " + store.AddFromFile("@FOLDER@logo.txt"));
var doc = Documents.Add("@FOLDER@example.vek", 0);
if (doc != null) window.alert("Открыта схема: " + doc.Name + ", страниц: " + doc.PageCount);
window.Timers.Add("OnTick", 1000);
window.Menus.SetToolBar("Tools", -1);
window.Forms.Form("Hello").Show(4);
