' Params:
window.alert "Main: пример на VBScript запущен"
Set blobs = window.Blobs
Set store = blobs.Items(blobs.Add())
window.alert "Blob: " & store.AddFromFile("@FOLDER@logo.txt")
Set doc = Documents.Add("@FOLDER@example.vek", 0)
If Not doc Is Nothing Then window.alert "Открыта схема: " & doc.Name & ", страниц: " & doc.PageCount
window.Timers.Add "OnTick", 1000
window.Menus.SetToolBar "Tools", -1
window.Forms.Form("Hello").Show 4
