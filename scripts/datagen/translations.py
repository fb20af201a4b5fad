"""Translation tables Data/Lang/local_<code>.json for the 12 languages.

local_en.json is complete: every literal text the code passes to Trans_QStr,
trans_QStr or Trans_Code (in app/, engine/ and qml/; in the QML also to the
files' own tr() helper, every literal of a conditional argument, and texts
kept in lists and marked with QT_TR_NOOP), every item key and tip of
Data/default.conf, the texts below that the user interface shows, and English
texts for the message codes. English values are the source texts unchanged;
a code maps to its message. The other tables hold our translations of the
tool-bar tool tips, menu titles and header labels; everything else falls back
to English at run time.

"--trans version--" is raised by one whenever a table's content changes (the
program replaces a user's copy only by a newer one); an unchanged table keeps
its version, so regenerating gives the same bytes.
"""

import json
import os
import re

from . import common

LANGS = ["en", "fr", "de", "es", "it", "ja", "kr", "pt", "ru", "th", "zh", "zh_tw"]
VERSION_KEY = "--trans version--"
SOURCE_DIRS = ["app", "engine", "qml"]
SOURCE_EXT = (".cpp", ".h", ".hpp", ".qml", ".js")
QML_EXT = (".qml", ".js")

# English texts of the message codes (keyed by the code's decimal text).
MESSAGES = {
    -1: "The model is not ready: its settings are missing",
    -9: "Cancelled",
    -102: "The reply is not valid JSON",
    -207: "The folder does not exist",
    -400: "The model does not exist or is of the wrong kind",
    -410: "Busy: wait until the running operation has finished",
    -901: "The printer does not have enough material 1 for this job",
    -907: "The printer does not have enough material 2 for this job",
    -1000: "The nozzle diameter of the print file differs from the printer's",
    -1001: "The material of the print file differs from the printer's material 1",
    -1002: "The print file was not made for this type of printer",
    -1003: "The print file was not made for this printer model",
    -1004: "The model does not fit into the printer's build volume",
    -1006: "A print file to merge cannot be read",
    -1008: "The print file cannot be written",
    -1009: "Nothing to print: every layer is empty",
    -1011: "The second material of the print file differs from the printer's material 2",
    -1012: "The two-material settings of the print files do not fit the printer",
    -1013: "A two-material job with a purge tower needs the same layer thickness in every file",
    -1021: "The print files have different nozzle diameters",
    -1024: "The print files differ in the use of a raft",
    -3501: "The G-code file cannot be opened for writing",
    -3502: "The project file cannot be written",
    -3503: "The project file cannot be opened",
    -3505: "The configuration file cannot be written",
    -3506: "The folder cannot be created",
    -3511: "The file cannot be opened or read",
    -3521: "The file holds no model",
    -7000: "Unknown kind of file to save",
    -7001: "This kind of model cannot be saved",
    -7002: "The parameters cannot be reset to default",
    -7004: "Unknown configuration operation",
    -7201: "There is no model to slice or to save as a project",
    -7202: "Select exactly one model",
    -7203: "Select a model first",
    -8000: "The printer connection application is not running",
}

# Texts of the user interface with our translations, in the order
# fr, de, es, it, ja, kr, pt, ru, th, zh, zh_tw.
UI = [
    # Tool-bar tool tips.
    ("Fold/Expand parameter Settings", "Replier/déplier les paramètres", "Parametereinstellungen ein-/ausklappen",
     "Plegar/desplegar los parámetros", "Comprimi/espandi le impostazioni", "パラメーター設定の折りたたみ/展開",
     "매개변수 설정 접기/펼치기", "Recolher/expandir os parâmetros", "Свернуть/развернуть параметры",
     "ย่อ/ขยายการตั้งค่าพารามิเตอร์", "折叠/展开参数设置", "摺疊/展開參數設定"),
    ("Open 3D/2D model", "Ouvrir un modèle 3D/2D", "3D/2D-Modell öffnen", "Abrir modelo 3D/2D",
     "Apri modello 3D/2D", "3D/2Dモデルを開く", "3D/2D 모델 열기", "Abrir modelo 3D/2D", "Открыть 3D/2D-модель",
     "เปิดโมเดล 3D/2D", "打开3D/2D模型", "開啟3D/2D模型"),
    ("Slice 3D model", "Trancher le modèle 3D", "3D-Modell slicen", "Laminar el modelo 3D", "Affetta il modello 3D",
     "3Dモデルをスライス", "3D 모델 슬라이스", "Fatiar o modelo 3D", "Нарезать 3D-модель", "สไลซ์โมเดล 3D",
     "切片3D模型", "切片3D模型"),
    ("Preview the slice resutl", "Aperçu du résultat du tranchage", "Vorschau des Slice-Ergebnisses",
     "Vista previa del laminado", "Anteprima del risultato", "スライス結果のプレビュー", "슬라이스 결과 미리보기",
     "Pré-visualizar o fatiamento", "Просмотр результата нарезки", "ดูตัวอย่างผลการสไลซ์", "预览切片结果",
     "預覽切片結果"),
    ("Print 3D model", "Imprimer le modèle 3D", "3D-Modell drucken", "Imprimir el modelo 3D", "Stampa il modello 3D",
     "3Dモデルを印刷", "3D 모델 출력", "Imprimir o modelo 3D", "Печать 3D-модели", "พิมพ์โมเดล 3D", "打印3D模型",
     "列印3D模型"),
    ("Move selected models", "Déplacer les modèles sélectionnés", "Ausgewählte Modelle verschieben",
     "Mover los modelos seleccionados", "Sposta i modelli selezionati", "選択したモデルを移動", "선택한 모델 이동",
     "Mover os modelos selecionados", "Переместить выбранные модели", "ย้ายโมเดลที่เลือก", "移动所选模型",
     "移動所選模型"),
    ("Rotate selected models", "Faire pivoter les modèles sélectionnés", "Ausgewählte Modelle drehen",
     "Girar los modelos seleccionados", "Ruota i modelli selezionati", "選択したモデルを回転", "선택한 모델 회전",
     "Girar os modelos selecionados", "Повернуть выбранные модели", "หมุนโมเดลที่เลือก", "旋转所选模型",
     "旋轉所選模型"),
    ("Scale selected models", "Redimensionner les modèles sélectionnés", "Ausgewählte Modelle skalieren",
     "Escalar los modelos seleccionados", "Scala i modelli selezionati", "選択したモデルを拡大縮小",
     "선택한 모델 크기 조정", "Redimensionar os modelos selecionados", "Масштабировать выбранные модели",
     "ปรับขนาดโมเดลที่เลือก", "缩放所选模型", "縮放所選模型"),
    ("Mirror selected models", "Symétrie des modèles sélectionnés", "Ausgewählte Modelle spiegeln",
     "Reflejar los modelos seleccionados", "Specchia i modelli selezionati", "選択したモデルをミラー",
     "선택한 모델 대칭", "Espelhar os modelos selecionados", "Отразить выбранные модели", "สะท้อนโมเดลที่เลือก",
     "镜像所选模型", "鏡像所選模型"),
    ("Auto place models", "Placer les modèles automatiquement", "Modelle automatisch anordnen",
     "Colocar los modelos automáticamente", "Posiziona i modelli automaticamente", "モデルを自動配置",
     "모델 자동 배치", "Posicionar os modelos automaticamente", "Автоматически расставить модели",
     "จัดวางโมเดลอัตโนมัติ", "自动摆放模型", "自動擺放模型"),
    ("Set view", "Choisir la vue", "Ansicht wählen", "Elegir la vista", "Imposta la vista", "視点を設定", "보기 설정",
     "Definir a vista", "Выбрать вид", "ตั้งค่ามุมมอง", "设置视图", "設定視圖"),
    ("Set view mode", "Choisir le mode d'affichage", "Darstellungsmodus wählen", "Elegir el modo de vista",
     "Imposta la modalità di visualizzazione", "表示モードを設定", "보기 모드 설정", "Definir o modo de exibição",
     "Выбрать режим отображения", "ตั้งค่าโหมดการแสดงผล", "设置显示模式", "設定顯示模式"),
    ("Clip view on XYZ", "Couper la vue selon XYZ", "Ansicht in XYZ schneiden", "Cortar la vista en XYZ",
     "Taglia la vista su XYZ", "XYZで断面表示", "XYZ 단면 보기", "Cortar a vista em XYZ", "Сечение вида по XYZ",
     "ตัดมุมมองตามแกน XYZ", "XYZ剖切视图", "XYZ剖切視圖"),
    ("Fix the model's error", "Réparer les erreurs du modèle", "Modellfehler beheben", "Reparar los errores del modelo",
     "Ripara gli errori del modello", "モデルのエラーを修復", "모델 오류 수정", "Corrigir os erros do modelo",
     "Исправить ошибки модели", "ซ่อมข้อผิดพลาดของโมเดล", "修复模型错误", "修復模型錯誤"),
    ("Merge selected modele to 1 model", "Fusionner les modèles sélectionnés en un seul",
     "Ausgewählte Modelle zu einem Modell zusammenführen", "Unir los modelos seleccionados en uno",
     "Unisci i modelli selezionati in uno", "選択したモデルを1つに結合", "선택한 모델을 하나로 병합",
     "Unir os modelos selecionados num só", "Объединить выбранные модели в одну", "รวมโมเดลที่เลือกเป็นโมเดลเดียว",
     "将所选模型合并为一个", "將所選模型合併為一個"),
    ("Design support for model", "Concevoir les supports du modèle", "Stützen für das Modell entwerfen",
     "Diseñar soportes para el modelo", "Progetta i supporti del modello", "モデルのサポートを設計",
     "모델 서포트 설계", "Projetar suportes para o modelo", "Спроектировать поддержки модели",
     "ออกแบบซัพพอร์ตให้โมเดล", "为模型设计支撑", "為模型設計支撐"),
    ("Undo move/rotate/scale", "Annuler déplacement/rotation/échelle", "Verschieben/Drehen/Skalieren rückgängig",
     "Deshacer mover/girar/escalar", "Annulla sposta/ruota/scala", "移動/回転/拡大縮小を元に戻す",
     "이동/회전/크기 조정 실행 취소", "Desfazer mover/girar/redimensionar", "Отменить перемещение/поворот/масштаб",
     "เลิกทำการย้าย/หมุน/ปรับขนาด", "撤销移动/旋转/缩放", "復原移動/旋轉/縮放"),
    ("Reset model to original status", "Rétablir l'état d'origine du modèle", "Modell in den Ausgangszustand zurücksetzen",
     "Restablecer el modelo a su estado original", "Ripristina lo stato originale del modello",
     "モデルを元の状態に戻す", "모델을 원래 상태로 재설정", "Repor o modelo ao estado original",
     "Вернуть модель в исходное состояние", "รีเซ็ตโมเดลเป็นสถานะเดิม", "将模型重置为初始状态", "將模型重設為初始狀態"),
    # Tips of the transform and view panels.
    ("Move to platform", "Poser sur le plateau", "Auf die Plattform setzen", "Mover a la plataforma",
     "Sposta sul piano", "プラットフォームへ移動", "플랫폼으로 이동", "Mover para a plataforma",
     "Переместить на платформу", "ย้ายไปที่แท่นพิมพ์", "移至平台", "移至平台"),
    ("Rotate facet to platform", "Poser une face sur le plateau", "Fläche auf die Plattform drehen",
     "Girar una cara hacia la plataforma", "Ruota una faccia sul piano", "面をプラットフォームに合わせる",
     "면을 플랫폼에 맞추기", "Girar uma face para a plataforma", "Повернуть грань к платформе",
     "หมุนหน้าให้ติดแท่นพิมพ์", "旋转面贴合平台", "旋轉面貼合平台"),
    ("View all", "Tout afficher", "Alles zeigen", "Ver todo", "Mostra tutto", "全体を表示", "전체 보기", "Ver tudo",
     "Показать всё", "ดูทั้งหมด", "查看全部", "檢視全部"),
    ("View up", "Vue de dessus", "Ansicht von oben", "Vista superior", "Vista dall'alto", "上面図", "위쪽 보기",
     "Vista superior", "Вид сверху", "มุมมองด้านบน", "俯视图", "俯視圖"),
    ("View down", "Vue de dessous", "Ansicht von unten", "Vista inferior", "Vista dal basso", "下面図", "아래쪽 보기",
     "Vista inferior", "Вид снизу", "มุมมองด้านล่าง", "仰视图", "仰視圖"),
    ("View left", "Vue de gauche", "Ansicht von links", "Vista izquierda", "Vista da sinistra", "左側面図",
     "왼쪽 보기", "Vista esquerda", "Вид слева", "มุมมองด้านซ้าย", "左视图", "左視圖"),
    ("View right", "Vue de droite", "Ansicht von rechts", "Vista derecha", "Vista da destra", "右側面図",
     "오른쪽 보기", "Vista direita", "Вид справа", "มุมมองด้านขวา", "右视图", "右視圖"),
    ("View front", "Vue de face", "Ansicht von vorn", "Vista frontal", "Vista frontale", "正面図", "앞쪽 보기",
     "Vista frontal", "Вид спереди", "มุมมองด้านหน้า", "前视图", "前視圖"),
    ("View back", "Vue arrière", "Ansicht von hinten", "Vista trasera", "Vista posteriore", "背面図", "뒤쪽 보기",
     "Vista traseira", "Вид сзади", "มุมมองด้านหลัง", "后视图", "後視圖"),
    ("View solid", "Affichage plein", "Volumenansicht", "Vista sólida", "Vista solida", "ソリッド表示",
     "솔리드 보기", "Vista sólida", "Сплошной вид", "แสดงแบบทึบ", "实体视图", "實體視圖"),
    ("View surface", "Affichage des surfaces", "Flächenansicht", "Vista de superficies", "Vista superfici",
     "サーフェス表示", "표면 보기", "Vista de superfícies", "Вид поверхностей", "แสดงพื้นผิว", "表面视图", "表面視圖"),
    ("View solid and wireframe", "Affichage plein et filaire", "Volumen- und Drahtgitteransicht",
     "Vista sólida y alámbrica", "Vista solida e wireframe", "ソリッドとワイヤーフレーム表示",
     "솔리드 및 와이어프레임 보기", "Vista sólida e em arame", "Сплошной и каркасный вид", "แสดงแบบทึบและโครงลวด",
     "实体和线框视图", "實體和線框視圖"),
    ("View transparent", "Affichage transparent", "Transparente Ansicht", "Vista transparente", "Vista trasparente",
     "透明表示", "투명 보기", "Vista transparente", "Прозрачный вид", "แสดงแบบโปร่งใส", "透明视图", "透明視圖"),
    # Menu titles: the window's file menu, the menu bar and the context menus.
    ("Open", "Ouvrir", "Öffnen", "Abrir", "Apri", "開く", "열기", "Abrir", "Открыть", "เปิด", "打开", "開啟"),
    ("Save", "Enregistrer", "Speichern", "Guardar", "Salva", "保存", "저장", "Salvar", "Сохранить", "บันทึก", "保存",
     "儲存"),
    ("Open Project", "Ouvrir un projet", "Projekt öffnen", "Abrir proyecto", "Apri progetto", "プロジェクトを開く",
     "프로젝트 열기", "Abrir projeto", "Открыть проект", "เปิดโปรเจกต์", "打开项目", "開啟專案"),
    ("Save Project", "Enregistrer le projet", "Projekt speichern", "Guardar proyecto", "Salva progetto",
     "プロジェクトを保存", "프로젝트 저장", "Salvar projeto", "Сохранить проект", "บันทึกโปรเจกต์", "保存项目",
     "儲存專案"),
    ("Open project", "Ouvrir un projet", "Projekt öffnen", "Abrir proyecto", "Apri progetto", "プロジェクトを開く",
     "프로젝트 열기", "Abrir projeto", "Открыть проект", "เปิดโปรเจกต์", "打开项目", "開啟專案"),
    ("Save project", "Enregistrer le projet", "Projekt speichern", "Guardar proyecto", "Salva progetto",
     "プロジェクトを保存", "프로젝트 저장", "Salvar projeto", "Сохранить проект", "บันทึกโปรเจกต์", "保存项目",
     "儲存專案"),
    ("Auto Place", "Placement automatique", "Automatisch anordnen", "Colocación automática", "Posizionamento automatico",
     "自動配置", "자동 배치", "Posicionamento automático", "Авторасстановка", "จัดวางอัตโนมัติ", "自动摆放", "自動擺放"),
    ("Auto Load", "Chargement automatique", "Automatisch laden", "Carga automática", "Caricamento automatico",
     "自動読み込み", "자동 불러오기", "Carregamento automático", "Автозагрузка", "โหลดอัตโนมัติ", "自动加载", "自動載入"),
    ("Uint: inch", "Unité : pouce", "Einheit: Zoll", "Unidad: pulgada", "Unità: pollici", "単位：インチ", "단위: 인치",
     "Unidade: polegada", "Единицы: дюймы", "หน่วย: นิ้ว", "单位：英寸", "單位：英寸"),
    ("Preferences", "Préférences", "Einstellungen", "Preferencias", "Preferenze", "環境設定", "환경설정",
     "Preferências", "Настройки", "การตั้งค่า", "偏好设置", "偏好設定"),
    ("Clear", "Effacer", "Leeren", "Borrar", "Cancella", "クリア", "지우기", "Limpar", "Очистить", "ล้าง", "清除", "清除"),
    ("Calibrate Model", "Modèle de calibrage", "Kalibriermodell", "Modelo de calibración", "Modello di calibrazione",
     "キャリブレーションモデル", "보정 모델", "Modelo de calibração", "Калибровочная модель", "โมเดลสอบเทียบ",
     "校准模型", "校準模型"),
    ("Exit", "Quitter", "Beenden", "Salir", "Esci", "終了", "종료", "Sair", "Выход", "ออก", "退出", "結束"),
    ("About", "À propos de", "Über", "Acerca de", "Informazioni su", "情報", "정보", "Sobre", "О программе",
     "เกี่ยวกับ", "关于", "關於"),
    ("Quit", "Quitter", "Beenden", "Salir de", "Esci da", "終了", "종료", "Sair do", "Выйти из", "ออกจาก", "退出",
     "結束"),
    ("File", "Fichier", "Datei", "Archivo", "File", "ファイル", "파일", "Arquivo", "Файл", "ไฟล์", "文件", "檔案"),
    ("Recent Files", "Fichiers récents", "Zuletzt verwendet", "Archivos recientes", "File recenti", "最近使ったファイル",
     "최근 파일", "Arquivos recentes", "Недавние файлы", "ไฟล์ล่าสุด", "最近的文件", "最近的檔案"),
    ("Purge Tower", "Tour de purge", "Reinigungsturm", "Torre de purga", "Torre di spurgo", "パージタワー",
     "퍼지 타워", "Torre de purga", "Башня очистки", "หอไล่เส้น", "擦料塔", "擦料塔"),
    ("Other", "Autre", "Andere", "Otra", "Altro", "その他", "기타", "Outra", "Другая", "อื่น ๆ", "其他", "其他"),
    ("Help", "Aide", "Hilfe", "Ayuda", "Aiuto", "ヘルプ", "도움말", "Ajuda", "Справка", "ช่วยเหลือ", "帮助", "說明"),
    ("Feedback", "Commentaires", "Feedback", "Comentarios", "Feedback", "フィードバック", "피드백", "Comentários",
     "Обратная связь", "ข้อเสนอแนะ", "反馈", "意見回饋"),
    ("Copy", "Copier", "Kopieren", "Copiar", "Copia", "コピー", "복사", "Copiar", "Копировать", "คัดลอก", "复制", "複製"),
    ("Decompose", "Décomposer", "Zerlegen", "Descomponer", "Scomponi", "分解", "분해", "Decompor", "Разделить",
     "แยกส่วน", "分解", "分解"),
    ("Decompose color model", "Décomposer par couleur", "Farbmodell zerlegen", "Descomponer modelo de color",
     "Scomponi modello a colori", "カラーモデルを分解", "컬러 모델 분해", "Decompor modelo de cor",
     "Разделить цветную модель", "แยกโมเดลตามสี", "分解彩色模型", "分解彩色模型"),
    ("Set main model", "Définir le modèle principal", "Als Hauptmodell festlegen", "Definir modelo principal",
     "Imposta modello principale", "メインモデルに設定", "메인 모델로 설정", "Definir modelo principal",
     "Сделать основной моделью", "ตั้งเป็นโมเดลหลัก", "设为主模型", "設為主模型"),
    ("Undo", "Annuler", "Rückgängig", "Deshacer", "Annulla", "元に戻す", "실행 취소", "Desfazer", "Отменить",
     "เลิกทำ", "撤销", "復原"),
    ("Delete", "Supprimer", "Löschen", "Eliminar", "Elimina", "削除", "삭제", "Excluir", "Удалить", "ลบ", "删除", "刪除"),
    ("Delete all", "Tout supprimer", "Alle löschen", "Eliminar todo", "Elimina tutto", "すべて削除", "모두 삭제",
     "Excluir tudo", "Удалить всё", "ลบทั้งหมด", "全部删除", "全部刪除"),
    ("Auto place", "Placement automatique", "Automatisch anordnen", "Colocación automática",
     "Posizionamento automatico", "自動配置", "자동 배치", "Posicionamento automático", "Авторасстановка",
     "จัดวางอัตโนมัติ", "自动摆放", "自動擺放"),
    ("Reload Purge Tower", "Recharger la tour de purge", "Reinigungsturm neu laden", "Recargar torre de purga",
     "Ricarica torre di spurgo", "パージタワーを再読み込み", "퍼지 타워 다시 불러오기", "Recarregar torre de purga",
     "Перезагрузить башню очистки", "โหลดหอไล่เส้นใหม่", "重新加载擦料塔", "重新載入擦料塔"),
    ("Select all", "Tout sélectionner", "Alle auswählen", "Seleccionar todo", "Seleziona tutto", "すべて選択",
     "모두 선택", "Selecionar tudo", "Выделить всё", "เลือกทั้งหมด", "全选", "全選"),
    ("Show all", "Tout montrer", "Alle zeigen", "Mostrar todo", "Mostra tutti", "すべて表示", "모두 표시",
     "Mostrar tudo", "Показать все", "แสดงทั้งหมด", "全部显示", "全部顯示"),
    ("Model info", "Infos du modèle", "Modellinfo", "Información del modelo", "Info modello", "モデル情報",
     "모델 정보", "Informações do modelo", "Сведения о модели", "ข้อมูลโมเดล", "模型信息", "模型資訊"),
    ("Paint", "Peindre", "Bemalen", "Pintar", "Dipingi", "ペイント", "페인트", "Pintar", "Раскрасить", "ระบายสี", "涂色",
     "塗色"),
    ("Image Texture", "Texture d'image", "Bildtextur", "Textura de imagen", "Texture immagine", "画像テクスチャ",
     "이미지 텍스처", "Textura de imagem", "Текстура из изображения", "พื้นผิวจากภาพ", "图片纹理", "圖片紋理"),
    ("Slice", "Trancher", "Slicen", "Laminar", "Affetta", "スライス", "슬라이스", "Fatiar", "Нарезать", "สไลซ์", "切片",
     "切片"),
    ("Pause Layer", "Couche de pause", "Pausenschicht", "Capa de pausa", "Strato di pausa", "一時停止レイヤー",
     "일시정지 레이어", "Camada de pausa", "Слой паузы", "ชั้นหยุดชั่วคราว", "暂停层", "暫停層"),
    ("Support design", "Conception des supports", "Stützenentwurf", "Diseño de soportes", "Progettazione supporti",
     "サポート設計", "서포트 설계", "Projeto de suportes", "Проектирование поддержек", "ออกแบบซัพพอร์ต", "支撑设计",
     "支撐設計"),
    ("Enable/Disable support", "Activer/désactiver le support", "Stütze ein-/ausschalten",
     "Activar/desactivar soporte", "Attiva/disattiva supporto", "サポートの有効/無効", "서포트 사용/해제",
     "Ativar/desativar suporte", "Включить/выключить поддержку", "เปิด/ปิดซัพพอร์ต", "启用/禁用支撑", "啟用/停用支撐"),
    ("Clear support", "Effacer les supports", "Stützen entfernen", "Borrar soportes", "Rimuovi supporti",
     "サポートを消去", "서포트 지우기", "Limpar suportes", "Удалить поддержки", "ล้างซัพพอร์ต", "清除支撑", "清除支撐"),
    ("Clear task files", "Effacer les fichiers de tâches", "Auftragsdateien löschen", "Borrar archivos de tareas",
     "Cancella file di lavoro", "タスクファイルを消去", "작업 파일 지우기", "Limpar arquivos de tarefa",
     "Очистить файлы заданий", "ล้างไฟล์งาน", "清除任务文件", "清除任務檔案"),
    ("Exit suppport edit", "Quitter l'édition des supports", "Stützenbearbeitung beenden",
     "Salir de la edición de soportes", "Esci dalla modifica dei supporti", "サポート編集を終了", "서포트 편집 종료",
     "Sair da edição de suportes", "Выйти из правки поддержек", "ออกจากการแก้ไขซัพพอร์ต", "退出支撑编辑",
     "結束支撐編輯"),
    ("Separate", "Séparer", "Trennen", "Separar", "Separa", "分離", "분리", "Separar", "Отделить", "แยก", "分离", "分離"),
    ("Cut", "Couper", "Schneiden", "Cortar", "Taglia", "カット", "자르기", "Cortar", "Вырезать", "ตัด", "切割", "切割"),
    ("Stretch", "Étirer", "Strecken", "Estirar", "Estendi", "伸ばす", "늘이기", "Esticar", "Растянуть", "ยืด", "拉伸",
     "拉伸"),
    ("Reverse", "Inverser", "Umkehren", "Invertir", "Inverti", "反転", "반전", "Inverter", "Обратить", "กลับด้าน", "反转",
     "反轉"),
    # Header labels: the printer panel's list and the header bar.
    ("ID", "ID", "ID", "ID", "ID", "ID", "ID", "ID", "ID", "ID", "ID", "ID"),
    ("Name", "Nom", "Name", "Nombre", "Nome", "名前", "이름", "Nome", "Имя", "ชื่อ", "名称", "名稱"),
    ("Type", "Type", "Typ", "Tipo", "Tipo", "種類", "유형", "Tipo", "Тип", "ชนิด", "类型", "類型"),
    ("Print", "Imprimer", "Drucken", "Imprimir", "Stampa", "印刷", "출력", "Imprimir", "Печать", "พิมพ์", "打印", "列印"),
    ("Model Name", "Modèle d'imprimante", "Druckermodell", "Modelo de impresora", "Modello di stampante",
     "プリンター機種", "프린터 모델", "Modelo da impressora", "Модель принтера", "รุ่นเครื่องพิมพ์", "打印机型号",
     "印表機型號"),
    ("E1 Dia", "Buse E1", "Düse E1", "Boquilla E1", "Ugello E1", "E1 ノズル径", "E1 노즐 직경", "Bico E1", "Сопло E1",
     "หัวฉีด E1", "E1 喷嘴直径", "E1 噴嘴直徑"),
    ("E2 Dia", "Buse E2", "Düse E2", "Boquilla E2", "Ugello E2", "E2 ノズル径", "E2 노즐 직경", "Bico E2", "Сопло E2",
     "หัวฉีด E2", "E2 喷嘴直径", "E2 噴嘴直徑"),
    ("E1 Mat", "Matériau E1", "Material E1", "Material E1", "Materiale E1", "E1 材料", "E1 재료", "Material E1",
     "Материал E1", "วัสดุ E1", "E1 材料", "E1 材料"),
    ("E2 Mat", "Matériau E2", "Material E2", "Material E2", "Materiale E2", "E2 材料", "E2 재료", "Material E2",
     "Материал E2", "วัสดุ E2", "E2 材料", "E2 材料"),
    ("Slice Quality", "Épaisseur de couche", "Schichtdicke", "Altura de capa", "Altezza strato", "積層ピッチ",
     "레이어 두께", "Altura da camada", "Толщина слоя", "ความหนาชั้น", "层厚", "層厚"),
    ("Printer model", "Modèle d'imprimante", "Druckermodell", "Modelo de impresora", "Modello di stampante",
     "プリンター機種", "프린터 모델", "Modelo da impressora", "Модель принтера", "รุ่นเครื่องพิมพ์", "打印机型号",
     "印表機型號"),
    ("Nozzle diameter of extruder 1", "Diamètre de buse de l'extrudeur 1", "Düsendurchmesser von Extruder 1",
     "Diámetro de boquilla del extrusor 1", "Diametro ugello dell'estrusore 1", "エクストルーダー1のノズル径",
     "익스트루더 1 노즐 직경", "Diâmetro do bico da extrusora 1", "Диаметр сопла экструдера 1",
     "ขนาดหัวฉีดของเอ็กซ์ทรูเดอร์ 1", "挤出机1喷嘴直径", "擠出機1噴嘴直徑"),
    ("Nozzle diameter of extruder 2", "Diamètre de buse de l'extrudeur 2", "Düsendurchmesser von Extruder 2",
     "Diámetro de boquilla del extrusor 2", "Diametro ugello dell'estrusore 2", "エクストルーダー2のノズル径",
     "익스트루더 2 노즐 직경", "Diâmetro do bico da extrusora 2", "Диаметр сопла экструдера 2",
     "ขนาดหัวฉีดของเอ็กซ์ทรูเดอร์ 2", "挤出机2喷嘴直径", "擠出機2噴嘴直徑"),
    ("Material of extruder 1", "Matériau de l'extrudeur 1", "Material von Extruder 1", "Material del extrusor 1",
     "Materiale dell'estrusore 1", "エクストルーダー1の材料", "익스트루더 1 재료", "Material da extrusora 1",
     "Материал экструдера 1", "วัสดุของเอ็กซ์ทรูเดอร์ 1", "挤出机1材料", "擠出機1材料"),
    ("Material of extruder 2", "Matériau de l'extrudeur 2", "Material von Extruder 2", "Material del extrusor 2",
     "Materiale dell'estrusore 2", "エクストルーダー2の材料", "익스트루더 2 재료", "Material da extrusora 2",
     "Материал экструдера 2", "วัสดุของเอ็กซ์ทรูเดอร์ 2", "挤出机2材料", "擠出機2材料"),
    ("Layer thickness of the print", "Épaisseur de couche de l'impression", "Schichtdicke des Drucks",
     "Altura de capa de la impresión", "Altezza dello strato di stampa", "印刷の積層ピッチ", "출력 레이어 두께",
     "Altura da camada da impressão", "Толщина слоя печати", "ความหนาชั้นของงานพิมพ์", "打印层厚", "列印層厚"),
    ("Printer Manage", "Gestion des imprimantes", "Druckerverwaltung", "Gestión de impresoras", "Gestione stampanti",
     "プリンター管理", "프린터 관리", "Gerenciar impressoras", "Управление принтерами", "จัดการเครื่องพิมพ์",
     "打印机管理", "印表機管理"),
    ("Account", "Compte", "Konto", "Cuenta", "Account", "アカウント", "계정", "Conta", "Учётная запись", "บัญชี", "账户",
     "帳戶"),
]

CALL = re.compile(r"\b(Trans_QStr|trans_QStr|Trans_Code)\s*\(")
# Every QML file translates through its own tr(text) helper, which hands the
# text to paramControl.trans_QStr; texts kept in lists are marked with the
# QML engine's QT_TR_NOOP, which returns its argument.
QML_CALL = re.compile(r"\b(Trans_QStr|trans_QStr|tr|QT_TR_NOOP)\s*\(")
CODE_TEXT = re.compile(r"-?\d+$")
WRAPPERS = ("QStringLiteral", "QString::fromUtf8", "QString", "QLatin1String", "QObject::tr", "tr")


def _literal(text, i):
    """A string literal starting at text[i] (its quote): (value, end) or None."""
    quote = text[i]
    out = []
    j = i + 1
    while j < len(text):
        ch = text[j]
        if ch == "\\" and j + 1 < len(text):
            nx = text[j + 1]
            if nx == "u" and re.match(r"[0-9a-fA-F]{4}", text[j + 2:j + 6]):
                out.append(chr(int(text[j + 2:j + 6], 16)))
                j += 6
                continue
            out.append({"n": "\n", "t": "\t", "r": "\r"}.get(nx, nx))
            j += 2
            continue
        if ch == quote:
            return "".join(out), j + 1
        if ch == "\n":
            return None
        out.append(ch)
        j += 1
    return None


def _skip_ws(text, i):
    while i < len(text) and text[i] in " \t\r\n":
        i += 1
    return i


def extract_qml(text):
    """Texts given as literals to the translation calls of a QML or script
    file: every literal at the top level of the call's argument (one text,
    or both arms of a conditional)."""
    texts = []
    for m in QML_CALL.finditer(text):
        i = m.end()
        depth = 1
        while i < len(text) and depth > 0:
            ch = text[i]
            if ch in "\"'":
                lit = _literal(text, i)
                if lit is None:
                    break
                if depth == 1:
                    texts.append(lit[0])
                i = lit[1]
                continue
            if ch in "([{":
                depth += 1
            elif ch in ")]}":
                depth -= 1
            i += 1
    return texts, []


def extract(text):
    """(texts, codes) passed as literals to the translation calls: the first
    argument, maybe inside one of the usual string wrappers; adjacent
    literals are joined as the compiler does."""
    texts, codes = [], []
    for m in CALL.finditer(text):
        i = _skip_ws(text, m.end())
        for w in WRAPPERS:
            if text.startswith(w, i):
                k = _skip_ws(text, i + len(w))
                if k < len(text) and text[k] == "(":
                    i = _skip_ws(text, k + 1)
                    break
        if i < len(text) and text[i] in "\"'":
            parts = []
            while i < len(text) and text[i] in "\"'":
                lit = _literal(text, i)
                if lit is None:
                    break
                parts.append(lit[0])
                i = _skip_ws(text, lit[1])
            if parts:
                texts.append("".join(parts))
        elif m.group(1) == "Trans_Code":
            num = re.match(r"-?\s*\d+", text[i:])
            if num:
                codes.append(int(num.group(0).replace(" ", "")))
    return texts, codes


def scan_sources(root):
    texts, codes = set(), set()
    for d in SOURCE_DIRS:
        base = os.path.join(root, d)
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames.sort()
            for name in sorted(filenames):
                if name.endswith(SOURCE_EXT):
                    with open(os.path.join(dirpath, name), encoding="utf-8", errors="replace") as fh:
                        t, c = (extract_qml if name.endswith(QML_EXT) else extract)(fh.read())
                    texts.update(t)
                    codes.update(c)
    return texts, codes


def conf_texts(conf):
    out = set()
    for key, attrs, _kids in common.walk_items(conf):
        out.add(key)
        if attrs.get("Tip"):
            out.add(attrs["Tip"])
    return out


def table_bytes(version, entries):
    data = {VERSION_KEY: version}
    for k in sorted(entries):
        data[k] = entries[k]
    return (json.dumps(data, ensure_ascii=False, indent=1) + "\n").encode("utf-8")


def previous(path):
    try:
        with open(os.path.join(common.ROOT, path), "rb") as fh:
            data = json.loads(fh.read().decode("utf-8"))
        version = data.pop(VERSION_KEY)
        return int(version), data
    except (OSError, ValueError, KeyError, TypeError):
        return 0, None


def generate(conf):
    texts, codes = scan_sources(common.ROOT)
    # A text that is a message code ("-102") reads the code's message.
    codes |= {int(t) for t in texts if CODE_TEXT.match(t)}
    texts = {t for t in texts if not CODE_TEXT.match(t)}
    texts |= conf_texts(conf)
    texts |= {row[0] for row in UI}
    texts.discard("")
    missing = sorted(c for c in codes if c not in MESSAGES)
    if missing:
        raise common.DataError("Data/Lang/local_en.json",
                               "no English text for message code(s) %s: add them to MESSAGES in %s"
                               % (", ".join(map(str, missing)), os.path.relpath(__file__, common.ROOT)))
    en = {t: t for t in texts}
    for code, msg in MESSAGES.items():
        en[str(code)] = msg
    files = {}
    for li, lang in enumerate(LANGS):
        if lang == "en":
            entries = en
        else:
            entries = {row[0]: row[li] for row in UI}
        path = "Data/Lang/local_%s.json" % lang
        version, old = previous(path)
        if old != entries:
            version += 1
        files[path] = table_bytes(max(version, 1), entries)
    return files
